/*
 * Checks which build-time address and key pairs are accepted as a backend configuration, and in
 * what normalised form. One table drives check_backend_config, comparing first whether there is a
 * configuration and then its two fields; a second test expects the settings compiled into the test
 * build to give none.
 */
#include "auth/backend_config.h"

#include <gtest/gtest.h>

namespace zpk::auth {
namespace {

TEST(BackendConfig, NormalisesOrRefusesTheBuildSettings) {
  struct Case {
    const char* address;
    const char* key;
    std::optional<BackendConfig> want;
  };
  const auto ok = [](const char* a, const char* k) { return BackendConfig{a, k}; };
  // The refused key prefix includes its last underscore: "sb_secret_" is refused with nothing
  // after it, while "sb_secret" passes. The row " sb_secret_abc" shows that blanks are trimmed
  // before the prefix is looked at.
  const Case cases[] = {
      {"https://abc.supabase.co", "sb_publishable_x",
       ok("https://abc.supabase.co", "sb_publishable_x")},
      // white space (Unicode too) and every trailing "/" go
      {" \t https://abc.supabase.co/// \n", "  key\xC2\xA0", ok("https://abc.supabase.co", "key")},
      {"\xE3\x80\x80https://abc.supabase.co/", "key", ok("https://abc.supabase.co", "key")},
      {"https://a", "k", ok("https://a", "k")},
      // "https://" loses both slashes and is then too short
      {"https://", "key", std::nullopt},
      {"https:///", "key", std::nullopt},
      {"HTTPS://abc.supabase.co", "key", std::nullopt},
      {"http://abc.supabase.co", "key", std::nullopt},
      {"abc.supabase.co", "key", std::nullopt},
      {"", "key", std::nullopt},
      {"https://YOUR_PROJECT.supabase.co", "key", std::nullopt},
      {"https://abc.supabase.co", "YOUR_KEY", std::nullopt},
      {"https://abc.supabase.co", "sb_publishable_YOUR_KEY", std::nullopt},
      {"https://abc.supabase.co", "", std::nullopt},
      {"https://abc.supabase.co", " \t ", std::nullopt},
      {"https://abc.supabase.co", "sb_secret_", std::nullopt},
      {"https://abc.supabase.co", "sb_secret_abc", std::nullopt},
      {"https://abc.supabase.co", " sb_secret_abc", std::nullopt},
      {"https://abc.supabase.co", "sb_secret", ok("https://abc.supabase.co", "sb_secret")},
  };
  for (const Case& c : cases) {
    const auto got = check_backend_config(c.address, c.key);
    // This has to stop the test: the block below reads c.want whenever got holds a value, and with
    // a mismatch that would dereference an empty optional.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.address << " / " << c.key;
    if (got) {
      EXPECT_EQ(got->base_address, c.want->base_address);
      EXPECT_EQ(got->publishable_key, c.want->publishable_key);
    }
  }
}

TEST(BackendConfig, ATestBuildWithoutSettingsIsNotConfigured) {
  // The test configuration is built without ZPK_BACKEND_URL and ZPK_BACKEND_KEY.
  EXPECT_FALSE(compiled_backend_config().has_value());
}

}  // namespace
}  // namespace zpk::auth
