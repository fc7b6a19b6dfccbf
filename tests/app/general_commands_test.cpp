/*
 * Checks the web addresses of the site pages and a few commands that need neither a phone nor an
 * account. The addresses are tested through site_page_url alone, so no link is opened, while the
 * commands go through dispatch and the program's own table.
 */
#include "app/general_commands.h"

#include <gtest/gtest.h>

#include "app/command_table.h"
#include "app/dispatch.h"

namespace zpk::app {
namespace {

TEST(SitePages, UrlIsTheBaseFollowedByThePagePath) {
  const std::string base = "https://cobbleton.example/";
  const std::pair<const char*, const char*> cases[] = {
      {"home", "https://cobbleton.example/"},
      {"support", "https://cobbleton.example/support/"},
      {"privacy", "https://cobbleton.example/privacy/"},
      {"refunds", "https://cobbleton.example/refunds/"},
      {"terms", "https://cobbleton.example/terms/"},
  };
  // "home" adds nothing to the base, the other keys add themselves and a slash, so the base must
  // already end in one.
  for (const auto& [page, url] : cases) EXPECT_EQ(site_page_url(base, page).value(), url);
}

TEST(SitePages, UnknownKeysAndAMissingSiteAreHostErrors) {
  for (const char* page : {"Home", "", "home ", "support/", "about"}) {
    EXPECT_EQ(site_page_url("https://cobbleton.example/", page).error(),
              AppError("HOST", "Unknown page"))
        << page;
  }
  EXPECT_EQ(site_page_url("", "home").error(), AppError("HOST", "Could not open the link"));
  // With both faults present the page key is reported, so it is checked before the base.
  EXPECT_EQ(site_page_url("", "Home").error(), AppError("HOST", "Unknown page"));
}

TEST(GeneralCommands, AnswerOnTheCallingThread) {
  runtime::Runtime rt(1, 1);
  Env env{.state = nullptr, .rt = &rt, .usbmuxd_socket = ""};
  // The version is written out, so a new program version has to change this row too.
  const std::pair<const char*, shell::Outcome> cases[] = {
      {"app_version", Reply("0.1.9")},
      {"host_platform", Reply("macos")},
      {"open_apple_devices_store",
       AppError("UNSUPPORTED", "Apple Devices is only used on Windows.")},
  };
  for (const auto& [name, want] : cases) {
    // Captured by reference and read right after dispatch, which works only because these commands
    // answer before it returns.
    std::optional<shell::Outcome> got;
    shell::Invocation call{.name = name, .args = Json::object(), .respond = [&](shell::Outcome o) {
                             got = std::move(o);
                           }};
    ASSERT_TRUE(command_dispatch(command_table(), env, call));
    ASSERT_TRUE(got) << name;
    EXPECT_EQ(*got, want) << name;
  }
}

}  // namespace
}  // namespace zpk::app
