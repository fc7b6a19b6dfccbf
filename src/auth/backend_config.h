// Where the account's hosted backend lives: its https base address and publishable key.
//
// Both are build settings (the CMake cache variables ZPK_BACKEND_URL and ZPK_BACKEND_KEY). A
// build whose values fail the checks below has no configuration: sign-in is "not configured".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zpk::auth {

struct BackendConfig {
  std::string base_address;     // https://..., no surrounding white space, no trailing "/"
  std::string publishable_key;  // no surrounding white space
};

// The backend marks its secret (service-role) keys with this prefix; such a key never belongs in
// a program handed to users.
inline constexpr std::string_view kSecretKeyPrefix = "sb_secret_";

// Normalises and checks an address and key. nullopt when the address, after trimming and losing
// every trailing "/", is shorter than 8 bytes or does not begin with "https://"; when either
// value contains the placeholder "YOUR_"; when the key is empty; or when the key is a secret key.
std::optional<BackendConfig> check_backend_config(std::string_view address, std::string_view key);

// The configuration compiled into this build, checked as above.
std::optional<BackendConfig> compiled_backend_config();

}  // namespace zpk::auth
