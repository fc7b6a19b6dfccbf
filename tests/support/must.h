// Test helpers: MUST unwraps a std::expected, failing the test with the error's text.
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "core/app_error.h"

namespace zpk::testing {

inline std::string describe(const AppError& e) { return e.code + ": " + e.message; }
template <class E>
std::string describe(const E& e) {
  if constexpr (requires { e.detail; }) {
    return std::string(e.detail);
  } else {
    return "error";
  }
}

template <class T, class E>
T must(std::expected<T, E>&& r, const char* expr, const char* file, int line) {
  if (!r) {
    ADD_FAILURE_AT(file, line) << expr << " failed: " << describe(r.error());
    throw std::runtime_error("MUST failed");
  }
  if constexpr (!std::is_void_v<T>) return std::move(r).value();
}

}  // namespace zpk::testing

namespace zpk {
// Lets GoogleTest show an AppError as its code and message.
inline void PrintTo(const AppError& e, std::ostream* os) { *os << e.code << ": " << e.message; }
}  // namespace zpk

#define MUST(expr) ::zpk::testing::must((expr), #expr, __FILE__, __LINE__)
