/*
 * Accepts or rejects a backend address and key, whether passed in or set at build time, and
 * returns cleaned copies.
 */
#include "auth/backend_config.h"

#include "unicode/text.h"

#ifndef ZPK_BACKEND_URL
#define ZPK_BACKEND_URL ""
#endif
#ifndef ZPK_BACKEND_KEY
#define ZPK_BACKEND_KEY ""
#endif

namespace zpk::auth {

std::optional<BackendConfig> check_backend_config(std::string_view address, std::string_view key) {
  address = unicode::trim_white_space(address);
  while (address.ends_with('/')) address.remove_suffix(1);
  key = unicode::trim_white_space(key);

  const bool placeholder = address.find("YOUR_") != std::string_view::npos ||
                           key.find("YOUR_") != std::string_view::npos;
  const bool secret_key = key.starts_with(kSecretKeyPrefix);
  if (placeholder || secret_key || address.size() < 8 || key.empty() ||
      !address.starts_with("https://")) {
    return std::nullopt;
  }
  return BackendConfig{std::string(address), std::string(key)};
}

std::optional<BackendConfig> compiled_backend_config() {
  return check_backend_config(ZPK_BACKEND_URL, ZPK_BACKEND_KEY);
}

}  // namespace zpk::auth
