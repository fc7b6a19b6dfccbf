/*
 * Pins the Unicode version that the property tables report to 14.0.0.
 */
#include "unicode/properties.h"

#include <gtest/gtest.h>

namespace zpk::unicode {
namespace {

TEST(PropertiesTest, TablesComeFromAKnownUnicodeVersion) { EXPECT_EQ(unicode_version(), "14.0.0"); }

}  // namespace
}  // namespace zpk::unicode
