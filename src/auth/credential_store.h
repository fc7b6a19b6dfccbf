// The credential store: generic-password items identified by a service and an account name,
// whose secret is UTF-8 text. The platform's store is the Secret Service (secret_service.h);
// tests pass a store of their own.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace zpk::auth {

enum class StoreFailure {
  NoEntry,      // the item does not exist
  Unavailable,  // no handle on the store could be made: no keyring, or it did not answer in time
  Failed,       // the store answered with an error
};

struct StoreError {
  StoreFailure failure;
  std::string detail;
};

// Every operation blocks the calling thread for at most the store's own time limit.
struct CredentialStore {
  std::function<std::expected<std::string, StoreError>(std::string_view service,
                                                       std::string_view account)>
      read;
  // Creates the item or replaces its secret.
  std::function<std::expected<void, StoreError>(std::string_view service, std::string_view account,
                                                std::string_view secret)>
      write;
  std::function<std::expected<void, StoreError>(std::string_view service, std::string_view account)>
      remove;
};

}  // namespace zpk::auth
