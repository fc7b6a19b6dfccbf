/*
 * Messages between page and program are checked in both directions. parse_message turns JSON text
 * into a command name and arguments, or into an error with text. reply_envelope turns a value, an
 * AppError or a Refusal into an object whose one key tells them apart.
 */
#include "shell/bridge.h"

#include <string>

#include <gtest/gtest.h>

namespace zpk::shell {
namespace {

TEST(Bridge, ReadsNameAndArguments) {
  const auto m = parse_message(R"({"cmd":"device_probe","args":{"udid":"abc"}})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->name, "device_probe");
  EXPECT_EQ(m->args, Json({{"udid", "abc"}}));

  // Arguments may be left out and then read as an empty object; an explicit null is refused in the
  // next test.
  const auto bare = parse_message(R"({"cmd":"app_version"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->args, Json::object());
}

TEST(Bridge, RefusesMalformedMessagesWithText) {
  // Arguments nested 5,000 deep, as a page could send them.
  const std::string deep =
      R"({"cmd":"device_snapshots","args":{"deviceRef":)" + std::string(5000, '[') +
      std::string(5000, ']') + "}}";
  // The text follows how far reading got: no object, no string under cmd, then args of the wrong
  // kind, where the command can be named. The deep text is well-formed but is refused like
  // unreadable text.
  const std::pair<std::string, const char*> cases[] = {
      {deep, "Malformed invocation: not a JSON object"},
      {"", "Malformed invocation: not a JSON object"},
      {"not json", "Malformed invocation: not a JSON object"},
      {"[1,2]", "Malformed invocation: not a JSON object"},
      {R"({"args":{}})", "Malformed invocation: no command name"},
      {R"({"cmd":7})", "Malformed invocation: no command name"},
      {R"({"cmd":"device_probe","args":["udid"]})",
       "Command device_probe: arguments must be an object"},
      {R"({"cmd":"device_probe","args":null})",
       "Command device_probe: arguments must be an object"},
  };
  for (const auto& [text, refusal] : cases) {
    const auto m = parse_message(text);
    ASSERT_FALSE(m) << text.substr(0, 80);
    EXPECT_EQ(m.error().text, refusal) << text.substr(0, 80);
  }
}

TEST(Bridge, EnvelopesTellValueErrorAndRefusalApart) {
  EXPECT_EQ(reply_envelope(Reply("0.1.9")), R"({"ok":"0.1.9"})");
  // Null is a value like any other here, so the key must be ok.
  EXPECT_EQ(reply_envelope(Reply(nullptr)), R"({"ok":null})");
  EXPECT_EQ(reply_envelope(AppError("BUSY", "Wait")),
            R"({"error":{"code":"BUSY","message":"Wait"}})");
  EXPECT_EQ(reply_envelope(Refusal{"Command x not found"}), R"({"refused":"Command x not found"})");
  EXPECT_EQ(unknown_command("Host_platform").text, "Command Host_platform not found");
}

}  // namespace
}  // namespace zpk::shell
