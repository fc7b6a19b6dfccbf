/*
 * Runs the updater's set-up and check as one job on the blocking pool, and awaits the result. The
 * check command turns the offer into JSON, while the install command goes on in the same job to
 * download, install and restart. Both jobs capture the service by reference, so it must outlive
 * the awaited call.
 */
#include "app/update_commands.h"

#include <optional>
#include <utility>

#include "app/app_context.h"
#include "runtime/runtime.h"

namespace zpk::app {
namespace {

AppError unreachable() {
  return AppError("UPDATE_FAILED",
                  "Couldn't reach the update service. Check your internet connection and try "
                  "again.");
}

AppError no_update() { return AppError("UPDATE_FAILED", "No update is available right now."); }

AppError busy() {
  return AppError("BUSY", "Wait for the iPhone task to finish, then install the update.");
}

// Keeps the updater together with what it found, because the download needs both. An empty release
// means that the check succeeded and found nothing to install.
struct Offer {
  update::Updater updater;
  std::optional<update::Release> release;
};

// Sets the updater up and checks afresh; to the user every cause of a failure is the same.
Result<Offer> check_for_release(const update::UpdaterService& service) {
  auto updater = update::set_up(service, kVersion);
  if (!updater) return fail(unreachable());
  auto release = update::check(*updater);
  if (!release) return fail(unreachable());
  return Offer{std::move(*updater), std::move(*release)};
}

}  // namespace

asio::awaitable<Result<Json>> update_check(const update::UpdaterService& service,
                                           asio::thread_pool& pool) {
  co_return co_await runtime::run_blocking(pool, [&service]() -> Result<Json> {
    const Offer offer = ZPK_TRY(check_for_release(service));
    // Finding no release is a successful answer here, whereas the installation turns the same case
    // into an error.
    if (!offer.release) return Json(nullptr);
    const update::Release& release = *offer.release;
    return Json{{"version", release.version},
                {"notes", release.notes ? Json(*release.notes) : Json(nullptr)}};
  });
}

asio::awaitable<Result<Json>> update_install(const update::UpdaterService& service,
                                             asio::thread_pool& pool, device::DeviceLock& lock) {
  // The guard is a local of the coroutine, so the lock stays held across the await below.
  std::optional<device::DeviceLockGuard> guard = device::try_lock_device(lock);
  if (!guard) co_return fail(busy());
  Result<Json> failed = co_await runtime::run_blocking(pool, [&service]() -> Result<Json> {
    const Offer offer = ZPK_TRY(check_for_release(service));
    if (!offer.release) return fail(no_update());
    const auto program = service.program();
    // The program's location is settled before the download, so a failure here ends the job with
    // nothing fetched.
    if (!program) return fail(unreachable());
    if (!update::download_and_install(offer.updater, *offer.release, *program)) {
      return fail(unreachable());
    }
    // Returns only when the new program could not be started.
    (void)service.restart(*program);
    return fail(unreachable());
  });
  // Every error returned by the job comes back as a value and passes through here, so one release
  // covers them all.
  guard.reset();
  co_return failed;
}

}  // namespace zpk::app
