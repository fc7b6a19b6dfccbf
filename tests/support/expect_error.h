// Test helper: expects a command's reply to be a failure with exactly this code and message.
#pragma once

#include <string_view>

#include <gtest/gtest.h>

#include "core/app_error.h"
#include "core/json.h"

namespace zpk::testing {

inline void expect_error(const Result<Json>& r, std::string_view code, std::string_view message) {
  ASSERT_FALSE(r.has_value()) << dump_compact(*r);
  EXPECT_EQ(r.error().code, code);
  EXPECT_EQ(r.error().message, message);
}

}  // namespace zpk::testing
