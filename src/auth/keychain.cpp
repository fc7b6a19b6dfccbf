/*
 * Keeps the sign-in secrets as items of a CredentialStore that the caller passes in, and holds no
 * state of its own. Only store_refresh reports a failure; the loaders turn one into nullopt and
 * the other functions drop it.
 */
#include "auth/keychain.h"

#include "core/json.h"

namespace zpk::auth {

std::optional<std::string> load_refresh(const CredentialStore& store) {
  if (auto current = store.read(kService, kRefreshAccount)) return std::move(*current);
  auto former = store.read(kFormerService, kRefreshAccount);
  if (!former) return std::nullopt;
  // When the save fails the former item stays, so the token is still answered now and the next
  // load tries the move again.
  if (store_refresh(store, *former)) (void)store.remove(kFormerService, kRefreshAccount);
  return std::move(*former);
}

Result<void> store_refresh(const CredentialStore& store, std::string_view token) {
  auto written = store.write(kService, kRefreshAccount, token);
  if (written) return {};
  if (written.error().failure == StoreFailure::Unavailable) {
    return fail("HOST", "The macOS Keychain is unavailable");
  }
  return fail("HOST", "Could not save the sign-in to the macOS Keychain");
}

// Both items must go, or load_refresh would bring the former token back. The former one goes
// first: in the other order, a load between the two calls could save it again.
void clear_refresh(const CredentialStore& store) {
  (void)store.remove(kFormerService, kRefreshAccount);
  (void)store.remove(kService, kRefreshAccount);
}

std::optional<SavedLogin> load_saved_login(const CredentialStore& store) {
  const auto text = store.read(kService, kSavedLoginAccount);
  if (!text) return std::nullopt;
  const auto json = parse_json(*text);
  // Stored text such as "[]" or "42" parses as JSON but has no members to look up.
  if (!json || !json->is_object()) return std::nullopt;
  const auto email = json->find("email");
  const auto password = json->find("password");
  if (email == json->end() || !email->is_string() || password == json->end() ||
      !password->is_string()) {
    return std::nullopt;
  }
  return SavedLogin{email->get<std::string>(), password->get<std::string>()};
}

void store_saved_login(const CredentialStore& store, std::string_view email,
                       std::string_view password) {
  nlohmann::ordered_json login = nlohmann::ordered_json::object();
  login["email"] = email;
  login["password"] = password;
  (void)store.write(kService, kSavedLoginAccount, dump_compact(login));
}

void clear_saved_login(const CredentialStore& store) {
  (void)store.remove(kService, kSavedLoginAccount);
}

}  // namespace zpk::auth
