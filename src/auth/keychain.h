// The account's two secrets in the credential store: the refresh token of the signed-in user
// and the saved login (e-mail and password). A refresh token left by the former edition under
// its old service name is moved to the current one when it is first needed.
//
// Every operation blocks the calling thread for one or a few store calls; none takes a lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "auth/credential_store.h"
#include "core/app_error.h"

namespace zpk::auth {

inline constexpr std::string_view kService = "Cobbleton";
inline constexpr std::string_view kFormerService = "Tessella";
inline constexpr std::string_view kRefreshAccount = "supabase-refresh-token";
inline constexpr std::string_view kSavedLoginAccount = "saved-login";

struct SavedLogin {
  std::string email;
  std::string password;
  bool operator==(const SavedLogin&) const = default;
};

// The stored refresh token, or nullopt. Reads the current service first; when that gives
// nothing, a token under the former service is answered and moved: saved under the current
// service, and deleted from the former one only when that save succeeded.
std::optional<std::string> load_refresh(const CredentialStore& store);

// Fails with "HOST" when the store is unavailable or refuses the write.
Result<void> store_refresh(const CredentialStore& store, std::string_view token);

// Deletes the refresh token under the former and the current service; failures are ignored.
void clear_refresh(const CredentialStore& store);

// nullopt when the item is missing, unreadable, not JSON, or lacks a string "email" or
// "password".
std::optional<SavedLogin> load_saved_login(const CredentialStore& store);

// Writes {"email", "password"} in compact JSON; failures are ignored.
void store_saved_login(const CredentialStore& store, std::string_view email,
                       std::string_view password);

void clear_saved_login(const CredentialStore& store);

}  // namespace zpk::auth
