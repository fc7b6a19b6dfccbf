/*
 * Checks the icon layout message as plain bytes first, then runs the SpringBoard calls against a
 * simulated phone. The message cases frame an array of containers with set_icon_state_message and
 * decode the result again, so the length prefix and the property list are both covered. The phone
 * cases start a SimPhone, pass its udid and socket path to a coroutine that finds the device,
 * connects and sends its requests, and run that through run_coroutine. Errors of single requests
 * are mapped to AppError before they are compared. The SimPhone has to outlive the coroutine,
 * because its log is read afterwards.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/framing.h"
#include "device/springboard.h"
#include "device/timeout.h"
#include "plist/codec.h"
#include "support/file_contents.h"
#include "support/must.h"
#include "support/plist_values.h"
#include "support/run_coroutine.h"
#include "support/sim_phone.h"

namespace zpk::device {
namespace {

using namespace std::chrono_literals;
using plist::Array;
using plist::Dict;
using plist::Value;
using testing::dict;
using testing::run_coroutine;
using testing::SimPhone;

// An app whose item carries a date, data and a uid, with keys in a deliberately unsorted order.
Value app(const char* id) {
  // The blob needs its explicit length of 2: built from the literal alone, the string would end at
  // the leading zero byte and be empty. The half second in the date is exact in a double, so
  // rounding cannot blur a comparison.
  return Value(dict({{"displayIdentifier", id},
                     {"bundleIdentifier", id},
                     {"iconModDate", plist::Date{700000000.5}},
                     {"blob", plist::Data{std::string("\x00\x01", 2)}},
                     {"ref", plist::Uid{7}}}));
}

// The first container becomes "buttonBar" in the App Library form and the other three become
// "iconLists". The third is empty on purpose: an empty page must be kept, or the pages after it
// would move up.
Array layout() {
  return Array{Value(Array{app("com.a.dock")}), Value(Array{app("com.a.one"), app("com.a.two")}),
               Value(Array{}), Value(Array{app("com.a.three")})};
}

// The optional library list chooses the shape of "iconState": without it the containers go out as
// one plain array, with it as a dictionary whose "ignored" member keeps the ids in the order
// given, here z before a.
TEST(SetIconStateMessage, BothFormsByteForByte) {
  const Array containers = layout();
  const struct {
    std::optional<std::vector<std::string>> library;
    Value icon_state;
  } cases[] = {
      {std::nullopt, Value(containers)},
      {std::vector<std::string>{"com.z.hidden", "com.a.hidden"},
       Value(dict({{"buttonBar", containers[0]},
                   {"iconLists", Array(containers.begin() + 1, containers.end())},
                   {"ignored", Array{"com.z.hidden", "com.a.hidden"}}}))},
  };
  for (const auto& c : cases) {
    const Bytes message = MUST(set_icon_state_message(containers, c.library));
    // The expected body comes from the same binary writer, so this comparison pins the members and
    // their order rather than the encoding itself. Decoding the body further down covers the
    // values.
    const Bytes expected =
        MUST(plist::write_binary(Value(dict({{"command", "setIconState"}, {"iconState", c.icon_state}}))));
    // Stops the test here on a short message, since the next lines read four bytes from its start
    // and cut it at offset 4.
    ASSERT_GE(message.size(), 4u);
    // The prefix counts the body without itself: a 100-byte property list makes a 104-byte message
    // with the prefix 100.
    EXPECT_EQ(get_be32(message.data()), message.size() - 4);
    EXPECT_EQ(message.substr(4), expected);
    EXPECT_EQ(message.substr(4, 8), "bplist00");
    // Read back, every key keeps its place and every value its kind.
    const Value back = MUST(plist::read(BytesView(message).substr(4)));
    EXPECT_TRUE(identical(*back.as_dict()->find("iconState"), c.icon_state));
  }
}

// The lower bound of the layout check: two containers pass even when both are empty, while one is
// refused in the next test. The number of containers counts, not what they hold.
TEST(SetIconStateMessage, TwoContainersAreEnough) {
  const Bytes message = MUST(set_icon_state_message(Array{Value(Array{}), Value(Array{})}, {}));
  const Value back = MUST(plist::read(BytesView(message).substr(4)));
  EXPECT_TRUE(identical(*back.as_dict()->find("iconState"),
                        Value(Array{Value(Array{}), Value(Array{})})));
}

// The containers are judged before the library list. One page with an empty list gives the layout
// text, and the library text appears only once there are two containers that are all arrays.
TEST(SetIconStateMessage, RefusalsInTheirOrder) {
  const std::string incomplete = "Refusing to send an incomplete layout";
  const std::string library = "Refusing to send an empty or malformed App Library list";
  using Ids = std::optional<std::vector<std::string>>;
  const Value page(Array{app("com.a.one")});
  const struct {
    Array containers;
    Ids ids;
    std::string refusal;
  } cases[] = {
      {Array{}, std::nullopt, incomplete},
      {Array{page}, std::nullopt, incomplete},
      {Array{page}, Ids{std::vector<std::string>{}}, incomplete},
      {Array{Value(dict({{"a", 1}})), page}, std::nullopt, incomplete},
      {Array{Value(dict({{"a", 1}})), page}, Ids{{"com.x"}}, incomplete},
      {Array{page, page, Value("page")}, std::nullopt, incomplete},
      {Array{page, page}, Ids{std::vector<std::string>{}}, library},
      {Array{page, page}, Ids{{"com.x", ""}}, library},
  };
  for (const auto& c : cases) {
    // Each row has to be a refusal, as error() may be read only from a failed result.
    EXPECT_EQ(set_icon_state_message(c.containers, c.ids).error(), c.refusal);
  }
  // Duplicates are not the message's business.
  EXPECT_TRUE(set_icon_state_message(Array{page, page}, Ids{{"com.x", "com.x"}}).has_value());
}

// One SpringBoard connection serving the capture's requests in turn.
struct Reads {
  Value icon_state;
  Dict metrics;
  Bytes png;
  // Stays an empty AppError if the phone does send a picture, so the comparison in the test then
  // fails.
  AppError missing_icon;
};

// The deadline wrapper also turns a DeviceError into an AppError, which lets callers pass the
// failure on with ZPK_CO_TRY. The handle is only referenced, so the caller must keep it alive
// until the await ends.
asio::awaitable<Result<DeviceStream>> connect(const DeviceHandle& h) {
  co_return co_await with_timeout(30s, springboard_connect(h));
}

AppError mapped(const DeviceError& e) { return map_err(e); }

// The strings are taken by value so that the coroutine's frame owns them across its suspensions.
asio::awaitable<Result<Reads>> read_all(std::string udid, std::string socket) {
  ZPK_CO_TRY(const DeviceHandle h, co_await find_device(udid, socket));
  ZPK_CO_TRY(DeviceStream sb, co_await connect(h));
  Reads r;
  // Each reply is awaited before the next request goes out on the shared stream. The test expects
  // this same order in the phone's request log.
  auto raw = co_await get_icon_state(sb);
  if (!raw) co_return std::unexpected(mapped(raw.error()));
  r.icon_state = MUST(plist::read(*raw));
  auto metrics = co_await home_screen_icon_metrics(sb);
  if (!metrics) co_return std::unexpected(mapped(metrics.error()));
  r.metrics = std::move(*metrics);
  auto png = co_await icon_png_data(sb, "com.apple.mobilemail");
  if (!png) co_return std::unexpected(mapped(png.error()));
  r.png = std::move(*png);
  auto missing = co_await icon_png_data(sb, "com.example.missing");
  // This failure is a result to record, not a reason to give up the whole read as the ones above
  // are.
  r.missing_icon = missing ? AppError() : mapped(missing.error());
  co_return r;
}

Value fixture_layout() {
  return MUST(plist::read(testing::slurp(std::string(ZPK_SOURCE_DIR) +
                                         "/tests/sim/fixtures/iconstate.plist")));
}

TEST(SpringBoard, IconStateMetricsAndIconsOnOneConnection) {
  SimPhone phone(Json{{"icons_missing", {"com.example.missing"}}});
  const Reads r = MUST(run_coroutine(read_all(phone.udid, phone.socket_path)));
  EXPECT_TRUE(values_equal(r.icon_state, fixture_layout()));
  EXPECT_TRUE(identical(*r.metrics.find("homeScreenIconRows"), Value(6)));
  // None of the eight signature bytes is zero, so comparing with a C string covers all of them.
  EXPECT_EQ(r.png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(r.missing_icon,
            AppError("UNSUPPORTED",
                     "iPhone communication failed: unexpected response from device: missing "
                     "pngData in icon response"));
  const auto requests = phone.requests();
  // Finding the device and connecting come earlier in the log, so only the last four entries are
  // compared. A successful read_all has made four requests, which keeps the subtraction in range.
  const std::vector<std::string> tail(requests.end() - 4, requests.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"springboard:getIconState",
                                            "springboard:getHomeScreenIconMetrics",
                                            "springboard:getIconPNGData",
                                            "springboard:getIconPNGData"}));
  for (const Json& e : phone.events()) {
    if (e.value("message", "") == "getIconState") {
      EXPECT_EQ(e["body"], (Json{{"command", "getIconState"}, {"formatVersion", "2"}}));
    }
  }
}

TEST(SpringBoard, PngDataOfTheWrongKindAndErrorRepliesFail) {
  const struct {
    Json reply;
    AppError error;
  } cases[] = {
      {{{"pngData", "text"}},
       {"UNSUPPORTED",
        "iPhone communication failed: unexpected response from device: missing pngData in icon "
        "response"}},
      {{{"Error", "DeviceLocked"}}, {"DEVICE_LOCKED", "Unlock the iPhone and try again"}},
  };
  for (const auto& c : cases) {
    // The override already hits the first icon request, so read_all returns its error instead of
    // storing it in missing_icon.
    SimPhone phone(Json{{"overrides", {{"springboard:getIconPNGData", {{"reply", c.reply}}}}}});
    EXPECT_EQ(run_coroutine(read_all(phone.udid, phone.socket_path)).error(), c.error) << c.reply;
  }
}

// Sends the message as the writer does, then reads the layout again on a new connection.
asio::awaitable<Result<Value>> write_then_read(std::string udid, std::string socket,
                                               Bytes message) {
  ZPK_CO_TRY(const DeviceHandle h, co_await find_device(udid, socket));
  {
    // The inner scope closes this connection before the second one opens, so the layout read back
    // cannot depend on the first stream still being there.
    ZPK_CO_TRY(DeviceStream sb, co_await connect(h));
    MUST(co_await send_raw(sb, message));
  }
  ZPK_CO_TRY(DeviceStream sb, co_await connect(h));
  co_return MUST(plist::read(MUST(co_await get_icon_state(sb))));
}

TEST(SpringBoard, ThePhoneStoresTheLayoutItReceives) {
  const Array containers = layout();
  const Bytes message = MUST(set_icon_state_message(containers, std::vector<std::string>{"com.h"}));
  SimPhone phone;
  const Value after = MUST(run_coroutine(write_then_read(phone.udid, phone.socket_path, message)));
  // The phone records the property list without the four-byte length, hence the cut at offset 4.
  EXPECT_EQ(phone.last_set_icon_state(), message.substr(4));
  // The message went out in the App Library form, yet the phone answers with the plain array: dock
  // and pages joined again, the hidden "com.h" left out.
  EXPECT_TRUE(values_equal(after, Value(containers)));

  // A successful send does not prove that the layout was stored. This phone takes the message and
  // keeps its old layout, and only reading it back shows that.
  SimPhone stubborn(Json{{"ignore_set_icon_state", true}});
  const Value unchanged =
      MUST(run_coroutine(write_then_read(stubborn.udid, stubborn.socket_path, message)));
  EXPECT_TRUE(values_equal(unchanged, fixture_layout()));
}

}  // namespace
}  // namespace zpk::device
