/*
 * Sends icon layouts to a simulated phone and checks which of three outcomes comes back. NotSent
 * means that no byte of the message went out, Interrupted that the sending broke off part-way, and
 * Sent that the whole message was written, whatever came of the reply. The tests provoke each one
 * by refusing the input, hiding the phone, or having it hang up, stall or lose its cable at a
 * chosen point.
 */
#include "writer/delivery.h"

#include <string>

#include <gtest/gtest.h>

#include "device/springboard.h"
#include "writer/harness.h"

namespace zpk::writer {
namespace {

using Delivery = WriterHarness;

DeliveryLimits quick() {
  // A phone that does not answer uses up the whole reply deadline, so that one is short. The other
  // two are long enough not to run out in ordinary cases.
  return DeliveryLimits{.connect = 10s, .send = 10s, .reply = 300ms};
}

SendOutcome deliver(const SimPhone& phone, const plist::Array& target,
                    const std::optional<std::vector<std::string>>& library = std::nullopt,
                    DeliveryLimits limits = quick()) {
  // Qualified because this is a free function and not a member of the fixture.
  return WriterHarness::run(
      send_icon_state(phone.udid, target, library, phone.socket_path, limits));
}

// The fixture with an item carrying `bytes` of padding: a message far larger than what the
// sockets between the two sides can hold, so that the phone can stop it half-way.
plist::Array large_layout(std::size_t bytes) {
  plist::Array layout = fixture_layout();
  plist::Dict item;
  item.set("bundleIdentifier", "com.example.padding");
  item.set("padding", plist::Data{std::string(bytes, 'x')});
  // Needs a fixture with at least three elements and an array at index 2.
  layout[2].as_array()->push_back(plist::Value(std::move(item)));
  return layout;
}

TEST_F(Delivery, RefusedFramesAreNotSentAndTouchNothing) {
  SimPhone phone;
  const plist::Array layout = fixture_layout();
  // Keeps just the first element of the layout, which is not enough to count as complete.
  const plist::Array dock_only(layout.begin(), layout.begin() + 1);
  // No library at all is allowed and used by other tests here. A list that is given must have
  // entries, and none of them may be empty.
  const struct {
    plist::Array target;
    std::optional<std::vector<std::string>> library;
    const char* message;
  } cases[] = {
      {dock_only, std::nullopt, "Refusing to send an incomplete layout"},
      {layout, std::vector<std::string>{},
       "Refusing to send an empty or malformed App Library list"},
      {layout, std::vector<std::string>{"com.a", ""},
       "Refusing to send an empty or malformed App Library list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const SendOutcome outcome = deliver(phone, c.target, c.library);
    ASSERT_TRUE(std::holds_alternative<NotSent>(outcome));
    EXPECT_EQ(std::get<NotSent>(outcome).error, AppError("CONFLICT", c.message));
  }
  // The input is checked before any connection is opened.
  EXPECT_TRUE(phone.requests().empty());
}

TEST_F(Delivery, APhoneThatIsGoneIsNotSentTo) {
  SimPhone phone(Json{{"devices", Json::array()}});
  const SendOutcome outcome = deliver(phone, fixture_layout());
  ASSERT_TRUE(std::holds_alternative<NotSent>(outcome));
  EXPECT_EQ(std::get<NotSent>(outcome).error,
            AppError("DISCONNECTED", "No matching iPhone is connected by USB"));
}

TEST_F(Delivery, TheReplyIsAccountedForButNeverDecidesAnything) {
  const plist::Array target = fixture_layout();
  const std::optional<std::vector<std::string>> library = std::vector<std::string>{"Zeta.tool"};
  // Frames the same target and library as the deliveries below, to know how many bytes each must
  // report as sent.
  const std::size_t framed = device::set_icon_state_message(target, library)->size();
  const struct {
    const char* name;
    Json scenario;
    Json record;
  } cases[] = {
      // SpringBoard does not answer setIconState: the deadline passes.
      {"silent",
       Json::object(),
       {{"replyReceived", false}, {"replyWait", "TimeoutError"}, {"sentBytes", framed}}},
      {"hangs up",
       {{"overrides", {{"springboard:setIconState", {{"drop", true}}}}}},
       {{"replyReceived", false}, {"replyWait", "error"}, {"sentBytes", framed}}},
      {"answers",
       {{"overrides", {{"springboard:setIconState", {{"reply", {{"status", "ok"}}}}}}}},
       {{"replyReceived", true}, {"replyBytes", -1}, {"sentBytes", framed}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimPhone phone(c.scenario);
    const SendOutcome outcome = deliver(phone, target, library);
    // Silence, a hang-up and an answer all count as Sent, because the message was written in full
    // each time. They differ only in the record.
    ASSERT_TRUE(std::holds_alternative<Sent>(outcome));
    Json record = std::get<Sent>(outcome).record.to_json();
    // The size of the reply depends on how it is encoded, so it only has to be positive. It is
    // then replaced by the -1 of the table, so that the whole record can be compared at once.
    if (c.record.contains("replyBytes")) {
      EXPECT_GT(record["replyBytes"].get<int>(), 0);
      record["replyBytes"] = -1;
    }
    EXPECT_EQ(record, c.record);
    // The phone received the message exactly as framed: the length prefix and the body.
    EXPECT_EQ(phone.last_set_icon_state().size() + 4, framed);
    // The SpringBoard connection is closed when the delivery returns.
    for (const Json& e : phone.events()) {
      if (e.value("event", "") == "connected" &&
          e.value("service", "") == device::kSpringBoardService) {
        EXPECT_TRUE(phone.closed(e["conn"].get<int>()));
      }
    }
  }
}

TEST_F(Delivery, AMessageCutShortOnTheWayIsInterrupted) {
  // 8 << 20 is 8388608 bytes of padding, against the 1024 after which the phone cuts in.
  const plist::Array target = large_layout(8 << 20);
  {
    // The cable is pulled after the phone received the first kilobyte.
    SimPhone phone(Json{{"set_icon_state_cut", {{"after_bytes", 1024}}}});
    const SendOutcome outcome = deliver(phone, target);
    // Part of the message has arrived, so the outcome may not claim that nothing was sent.
    ASSERT_TRUE(std::holds_alternative<Interrupted>(outcome));
    EXPECT_EQ(std::get<Interrupted>(outcome).error.code, "DISCONNECTED");
  }
  {
    // The phone stops reading; the send deadline runs out.
    SimPhone phone(Json{{"set_icon_state_cut", {{"after_bytes", 1024}, {"hold", 30}}}});
    DeliveryLimits limits = quick();
    // Once the phone stops reading, the socket buffers fill up and writing blocks. This deadline
    // ends the wait after half a second instead of the 10 s of quick().
    limits.send = 500ms;
    const SendOutcome outcome = deliver(phone, target, std::nullopt, limits);
    ASSERT_TRUE(std::holds_alternative<Interrupted>(outcome));
    EXPECT_EQ(std::get<Interrupted>(outcome).error,
              AppError("TIMEOUT", "Timed out waiting for the iPhone"));
  }
}

TEST_F(Delivery, AConnectionRefusedBeforeTheFirstByteIsNotSent) {
  SimPhone phone(Json{
      {"overrides", {{"lockdown:StartService:com.apple.springboardservices", {{"drop", true}}}}}});
  // The phone hangs up while the SpringBoard service is being started. The error code is the same
  // as for the pulled cable above, but no part of the message had left yet, so the outcome is
  // NotSent.
  const SendOutcome outcome = deliver(phone, fixture_layout());
  ASSERT_TRUE(std::holds_alternative<NotSent>(outcome));
  EXPECT_EQ(std::get<NotSent>(outcome).error.code, "DISCONNECTED");
  EXPECT_EQ(count(phone, "springboard:setIconState"), 0u);
}

}  // namespace
}  // namespace zpk::writer
