// Test helper: sets or clears an environment variable for the scope and restores it after.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace zpk::testing {

struct ScopedEnv {
  std::string name;
  std::optional<std::string> saved;

  ScopedEnv(std::string variable, std::optional<std::string> value) : name(std::move(variable)) {
    if (const char* old = ::getenv(name.c_str())) saved = old;
    set(value);
  }
  ~ScopedEnv() { set(saved); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void set(const std::optional<std::string>& value) const {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
};

}  // namespace zpk::testing
