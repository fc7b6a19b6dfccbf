// Test helper: name resolution that never answers, for the names under kStalledDomain. It
// takes the place of the C library's getaddrinfo for the whole test program, so include it in
// one source file of a program only; every other name goes on to the system's resolver.
//
// A lookup of such a name waits until the StalledResolver of the test ends (at most 30 seconds),
// then fails; the StalledResolver's end waits until every such lookup has returned.
//
//   zpk::testing::StalledResolver resolver;
//   ... fetch "https://update." + std::string(kStalledDomain) + "/latest.json" ...
#pragma once

#include <dlfcn.h>
#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>

namespace zpk::testing {

inline constexpr std::string_view kStalledDomain = "stalled-resolver.test";

struct StalledLookups {
  std::mutex mutex;
  std::condition_variable changed;
  int waiting = 0;
  bool released = true;

  static StalledLookups& instance() {
    static StalledLookups lookups;
    return lookups;
  }
};

struct StalledResolver {
  StalledResolver() {
    StalledLookups& s = StalledLookups::instance();
    const std::scoped_lock lock(s.mutex);
    s.released = false;
  }
  ~StalledResolver() {
    StalledLookups& s = StalledLookups::instance();
    std::unique_lock lock(s.mutex);
    s.released = true;
    s.changed.notify_all();
    s.changed.wait(lock, [&s] { return s.waiting == 0; });
  }
  StalledResolver(const StalledResolver&) = delete;
  StalledResolver& operator=(const StalledResolver&) = delete;
};

}  // namespace zpk::testing

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** result) {
  using zpk::testing::StalledLookups;
  if (node != nullptr && std::string_view(node).ends_with(zpk::testing::kStalledDomain)) {
    StalledLookups& s = StalledLookups::instance();
    std::unique_lock lock(s.mutex);
    ++s.waiting;
    s.changed.wait_for(lock, std::chrono::seconds(30), [&s] { return s.released; });
    --s.waiting;
    s.changed.notify_all();
    return EAI_AGAIN;
  }
  using Lookup = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  static const auto system = reinterpret_cast<Lookup>(::dlsym(RTLD_NEXT, "getaddrinfo"));
  return system(node, service, hints, result);
}
