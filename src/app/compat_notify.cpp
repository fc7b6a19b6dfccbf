/*
 * Turns a probe of the attached phone into one row posted to the backend. The steps run in a fixed
 * order and the first failure ends the call: without a session the phone is not contacted, and
 * without a model and a build nothing is sent.
 */
#include "app/compat_notify.h"

#include <utility>

#include "app/app_state.h"
#include "auth/requests.h"
#include "auth/session.h"
#include "device/probe.h"

namespace zpk::app {

namespace {

constexpr std::uint16_t kConflict = 409;

}  // namespace

asio::awaitable<Result<Json>> compat_notify(AppState& state, std::string udid,
                                            std::string socket_path) {
  ZPK_CO_CHECK(co_await auth::require_session(state.auth));
  ZPK_CO_TRY(const Json probe,
             co_await device::probe_device(std::move(udid), std::move(socket_path)));
  const Json* model = json_member(probe, "productType");
  const Json* build = json_member(probe, "buildVersion");
  // The pointers are tested before they are used, since a member may be absent as well as of
  // another type.
  if (!model || !model->is_string() || !build || !build->is_string()) {
    co_return fail("HOST", "Couldn't read this iPhone's model and iOS version");
  }
  // The version is optional, unlike the model and build: when absent or not text, the row carries
  // an explicit null.
  const Json* version = json_member(probe, "productVersion");
  Json row = {{"build_version", *build},
              {"product_type", *model},
              {"product_version", version && version->is_string() ? *version : Json(nullptr)}};
  ZPK_CO_TRY(const auth::http::Response response,
             co_await auth::rest_send(state.auth, auth::http::Method::Post, "support_requests",
                                      std::move(row)));
  // A 409 means the backend already holds this request: the owner's wish is recorded.
  const bool recorded = auth::success(response.status) || response.status == kConflict;
  // Any other status outside the success range becomes an error here.
  if (!recorded) co_return fail(auth::status_error(response.status));
  co_return Json(nullptr);
}

}  // namespace zpk::app
