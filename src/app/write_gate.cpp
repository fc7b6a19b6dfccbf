/*
 * Probes the phone, then asks for the compatibility decision on that same probe, and stops at the
 * first step that refuses. Readiness is judged first, so a phone that is not ready gets the trust
 * message whatever its iOS version.
 */
#include "app/write_gate.h"

#include <utility>

#include "app/app_state.h"
#include "compat/state_write_support.h"
#include "device/probe.h"

namespace zpk::app {

asio::awaitable<Result<void>> require_writable(AppState& state, std::string udid,
                                               std::string socket_path) {
  ZPK_CO_TRY(const Json probe,
             co_await device::probe_device(std::move(udid), std::move(socket_path)));
  const Json* readiness = json_member(probe, "readiness");
  // A probe without the member counts as not ready.
  if (!readiness || *readiness != "ready") {
    co_return fail("TRUST_REQUIRED", "Unlock your iPhone and tap Trust, then try again.");
  }
  const Json* version = json_member(probe, "productVersion");
  const std::string version_text =
      version && version->is_string() ? version->get<std::string>() : "this version";
  const compat::WriteSupport support = co_await compat::write_support(state, probe);
  // Any decision other than validated refuses, including one added to the enumeration later.
  if (support != compat::WriteSupport::Validated) {
    co_return fail("UNSUPPORTED", "Cobbleton is still being tested with iOS " + version_text +
                                      ", so applying changes is turned off for now. Reading "
                                      "still works.");
  }
  co_return Result<void>{};
}

}  // namespace zpk::app
