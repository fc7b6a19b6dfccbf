// What the iPhone link keeps between device operations: per phone, the credentials of the
// pairing record read last (the record as read, and the TLS configuration made from it).
//
// A record is still read from usbmuxd at every use; the kept credentials only stand in for
// reading it and building its TLS configuration again when the bytes usbmuxd handed over are
// the very bytes they were made from. A changed record is therefore always read anew, and one
// that can no longer be read is forgotten. Safe under concurrent commands: the map is guarded by
// its own mutex, held for one lookup or update, and credentials never change once made.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace zpk::device {

struct PairingCredentials;  // lockdown.h

struct PairingCache {
  PairingCache() = default;
  PairingCache(const PairingCache&) = delete;
  PairingCache& operator=(const PairingCache&) = delete;

  std::shared_ptr<const PairingCredentials> find(std::string_view udid) const {
    const std::scoped_lock l(mutex);
    const auto it = by_udid.find(udid);
    return it == by_udid.end() ? nullptr : it->second;
  }
  void keep(const std::string& udid, std::shared_ptr<const PairingCredentials> credentials) {
    const std::scoped_lock l(mutex);
    by_udid.insert_or_assign(udid, std::move(credentials));
  }
  void forget(std::string_view udid) {
    const std::scoped_lock l(mutex);
    if (const auto it = by_udid.find(udid); it != by_udid.end()) by_udid.erase(it);
  }

  mutable std::mutex mutex;
  std::map<std::string, std::shared_ptr<const PairingCredentials>, std::less<>> by_udid;
};

}  // namespace zpk::device
