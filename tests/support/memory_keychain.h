// Test helper: an in-memory credential store with the operations of the real one, and switches
// for the refusals a real keyring cannot be made to produce on demand.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "auth/credential_store.h"

namespace zpk::testing {

// Keeps secrets in a map keyed by service and account, and backs a credential store whose read,
// write and remove functions work on that same map. A test seeds and inspects the map through the
// struct's own methods while the code under test goes through the store. The store's functions
// count each call first, then check the unavailable switch, then touch the items. One mutex guards
// all the state, so both sides may run on different threads.
struct MemoryKeychain {
  using Key = std::pair<std::string, std::string>;  // (service, account)

  std::mutex mutex;
  std::map<Key, std::string> items;
  bool unavailable = false;      // no handle can be made: every call fails
  std::set<Key> refused_writes;  // writes to these items fail
  int calls = 0;                 // every call, failed ones included

  // Bypasses the store: it neither counts as a call nor heeds `unavailable` or `refused_writes`,
  // so a test can seed an item that later writes may not change.
  void put(std::string_view service, std::string_view account, std::string_view secret) {
    std::lock_guard lock(mutex);
    items[{std::string(service), std::string(account)}] = std::string(secret);
  }
  std::optional<std::string> get(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex);
    const auto it = items.find({std::string(service), std::string(account)});
    if (it == items.end()) return std::nullopt;
    return it->second;
  }
  void refuse_writes(std::string_view service, std::string_view account, bool refuse = true) {
    std::lock_guard lock(mutex);
    if (refuse) {
      refused_writes.insert({std::string(service), std::string(account)});
    } else {
      refused_writes.erase({std::string(service), std::string(account)});
    }
  }
  void set_unavailable(bool value) {
    std::lock_guard lock(mutex);
    unavailable = value;
  }
  int call_count() {
    std::lock_guard lock(mutex);
    return calls;
  }
};

// Each function holds its own shared pointer, so the keychain outlives the caller's reference.
// They lock the mutex and use the map directly, because calling put() or get() under the lock
// would lock a non-recursive mutex twice.
inline auth::CredentialStore memory_store(std::shared_ptr<MemoryKeychain> keychain) {
  using auth::StoreError;
  using auth::StoreFailure;
  auth::CredentialStore store;
  store.read = [keychain](std::string_view service,
                          std::string_view account) -> std::expected<std::string, StoreError> {
    std::lock_guard lock(keychain->mutex);
    ++keychain->calls;
    if (keychain->unavailable) return std::unexpected(StoreError{StoreFailure::Unavailable, ""});
    const auto it = keychain->items.find({std::string(service), std::string(account)});
    if (it == keychain->items.end()) {
      return std::unexpected(StoreError{StoreFailure::NoEntry, ""});
    }
    return it->second;
  };
  store.write = [keychain](std::string_view service, std::string_view account,
                           std::string_view secret) -> std::expected<void, StoreError> {
    std::lock_guard lock(keychain->mutex);
    ++keychain->calls;
    if (keychain->unavailable) return std::unexpected(StoreError{StoreFailure::Unavailable, ""});
    MemoryKeychain::Key key{std::string(service), std::string(account)};
    // A refused write leaves any earlier secret in place; reads and removals of that item still
    // work.
    if (keychain->refused_writes.contains(key)) {
      return std::unexpected(StoreError{StoreFailure::Failed, "write refused"});
    }
    keychain->items[std::move(key)] = std::string(secret);
    return {};
  };
  store.remove = [keychain](std::string_view service,
                            std::string_view account) -> std::expected<void, StoreError> {
    std::lock_guard lock(keychain->mutex);
    ++keychain->calls;
    if (keychain->unavailable) return std::unexpected(StoreError{StoreFailure::Unavailable, ""});
    // erase() returns the number of items removed, so 0 means there was no such entry: removing
    // the same item twice gives success, then NoEntry.
    if (keychain->items.erase({std::string(service), std::string(account)}) == 0) {
      return std::unexpected(StoreError{StoreFailure::NoEntry, ""});
    }
    return {};
  };
  return store;
}

}  // namespace zpk::testing
