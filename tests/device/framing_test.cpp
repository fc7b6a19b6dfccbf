/*
 * Checks the framing of messages between the program and the phone: four length bytes, then a
 * body. The framing and error functions are called directly, while the exchanges run over a
 * connected socket pair, one end held by the tested code and the other played by the test. The
 * function reading joins the parts for most of them: it makes the pair, starts a scripted writer
 * in the background and awaits the chosen reader. The raw functions return the body as bytes; the
 * decoded ones turn it into a dictionary and report errors found in it.
 */
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/local/connect_pair.hpp>
#include <gtest/gtest.h>

#include "device/framing.h"
#include "plist/codec.h"
#include "support/must.h"
#include "support/plist_values.h"
#include "support/run_coroutine.h"

namespace zpk::device {
namespace {

using plist::Dict;
using plist::Value;
using testing::bytes_of;
using testing::dict;
using testing::run_coroutine;

TEST(Frame, LengthIsFourBigEndianBytes) {
  const Bytes body(250, 'x');
  // 250 is 0xFA and fits in one byte, which has to come last; in little-endian order it would come
  // first.
  EXPECT_EQ(frame(body), bytes_of({0, 0, 0, 0xFA}) + body);
  // The mask leaves 0x0304, a body of 772 bytes. Its length needs two bytes and so shows their
  // order as well.
  EXPECT_EQ(frame(Bytes(0x01020304 & 0xFFFF, 'y')).substr(0, 4), bytes_of({0, 0, 3, 4}));
}

TEST(ReplyError, ClassifiesThePhonesErrorTexts) {
  using K = DeviceErrorKind;
  // Names are compared whole and with their case: "devicelocked" and "APIInternalError" both end
  // up as PhoneError. When Error is a number, a text in ErrorString is classified in its place,
  // and without one the number itself becomes the detail, as in "-7". A boolean is neither text
  // nor number and counts as an unexpected response.
  const struct {
    Dict reply;
    DeviceError error;
  } cases[] = {
      {dict({{"Error", "DeviceLocked"}}), {K::PhoneLocked, ""}},
      {dict({{"Error", "SessionInactive"}}), {K::SessionInactive, ""}},
      {dict({{"Error", "GetProhibited"}}), {K::Prohibited, ""}},
      {dict({{"Error", "InvalidHostID"}}), {K::NotPaired, ""}},
      {dict({{"Error", "MalformedCommand"}}), {K::MalformedCommand, ""}},
      {dict({{"Error", "UnsupportedWatchKey"}}), {K::WatchKey, ""}},
      {dict({{"Error", "InternalError"},
             {"DetailedError", "There is no matching entry in the device map for x"}}),
       {K::ImageNotMounted, ""}},
      {dict({{"Error", "InternalError"}, {"DetailedError", "disk full"}}),
       {K::InternalError, "disk full"}},
      {dict({{"Error", "InternalError"}}), {K::InternalError, "No context"}},
      {dict({{"Error", "InternalError"}, {"DetailedError", 5}}), {K::InternalError, "No context"}},
      {dict({{"Error", "ApplicationVerificationFailed"}, {"ErrorDescription", "bad signature"}}),
       {K::VerificationFailed, "bad signature"}},
      {dict({{"Error", "ApplicationVerificationFailed"}}), {K::VerificationFailed, "No context"}},
      {dict({{"Error", "x NSDebugDescription=Canceled by user. y"}}), {K::Canceled, ""}},
      {dict({{"Error", "Developer mode is not enabled."}}), {K::DeveloperMode, ""}},
      // The first matching row wins: the cancel text beats an exact name further down.
      {dict({{"Error", "NSDebugDescription=Canceled by user. Developer mode is not enabled."}}),
       {K::Canceled, ""}},
      {dict({{"Error", "devicelocked"}}), {K::PhoneError, "devicelocked"}},
      {dict({{"Error", "APIInternalError"}, {"ErrorDescription", "busy"}}),
       {K::PhoneError, "APIInternalError (busy)"}},
      {dict({{"Error", 42}, {"ErrorString", "DeviceLocked"}}), {K::PhoneLocked, ""}},
      {dict({{"Error", -7}, {"ErrorString", "Weird"}}), {K::PhoneError, "Weird"}},
      {dict({{"Error", -7}}), {K::PhoneError, "-7"}},
      {dict({{"Error", true}}), {K::UnexpectedResponse, "error value is not a string or integer"}},
  };
  for (const auto& c : cases) {
    const auto e = reply_error(c.reply);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(*e, c.error) << error_text(c.error);
  }
  // No value means that the reply is no error, which differs from an error of an unknown kind.
  EXPECT_FALSE(reply_error(dict({{"Status", "Complete"}})).has_value());
}

// A phone on the other end of a socket pair: writes `script` and then keeps the socket open.
struct Pair {
  // The tested code gets this end; the test reads and writes the raw socket below.
  DeviceStream mine;
  UnixSocket peer;
};

asio::awaitable<Pair> pair() {
  auto ex = co_await asio::this_coro::executor;
  Pair p{DeviceStream{UnixSocket(ex), "test", std::nullopt}, UnixSocket(ex)};
  // Both sockets are still unopened at this point. The call opens and joins them within the
  // process, so no socket file is needed.
  asio::local::connect_pair(p.mine.socket, p.peer);
  co_return p;
}

// The script is taken by value and lives in this coroutine's frame, but peer is a reference, so
// the Pair in the caller has to outlive the write. Returning leaves the socket open: a reader that
// wants more bytes than the script holds would wait, not see the end of the stream.
asio::awaitable<void> write_then_hold(UnixSocket& peer, Bytes script) {
  MUST(co_await write_all(peer, script));
}

// Makes a length prefix alone, so that a test can announce a size that differs from the body it
// sends.
Bytes announce(std::uint32_t n) {
  Bytes out;
  put_be32(out, n);
  return out;
}

// Reads one reply with `reader` while the peer writes `script`.
template <class T>
asio::awaitable<T> reading(asio::awaitable<T> (*reader)(DeviceStream&), Bytes script,
                           Bytes* rest = nullptr, std::size_t rest_size = 0) {
  Pair p = co_await pair();
  // The writer is spawned, not awaited. A script of many mebibytes does not fit in the socket
  // buffers, so the writer cannot finish until the reader takes bytes out, and awaiting it first
  // would never end.
  asio::co_spawn(co_await asio::this_coro::executor, write_then_hold(p.peer, std::move(script)),
                 asio::detached);
  auto r = co_await reader(p.mine);
  // Reads on from the same stream after the reader has returned, which shows exactly where it
  // stopped.
  if (rest) *rest = MUST(co_await stream_read(p.mine, rest_size));
  co_return r;
}

// g++ 12 cannot compile braced lists of string literals inside coroutines: built out here.
Dict small_request() { return dict({{"Request", "GetValue"}, {"Label", "x"}}); }

// Gives send_plist_request the single-parameter form that reading accepts, as the two functions
// below do for theirs. The request itself stays unread in the socket buffer, as the peer just
// writes.
asio::awaitable<DeviceResult<Bytes>> raw_request(DeviceStream& s) {
  co_return co_await send_plist_request(s, small_request());
}
asio::awaitable<DeviceResult<Bytes>> raw_reply(DeviceStream& s) { co_return co_await read_reply(s); }
asio::awaitable<DeviceResult<Dict>> decoded(DeviceStream& s) { co_return co_await read_framed_plist(s); }

// Compared with its detail text, by the tests of both the raw and the decoded exchange.
const DeviceError kTooLarge{DeviceErrorKind::UnexpectedResponse, "reply too large"};

TEST(RawExchange, SixtyFourMebibytesIsTheLargestReply) {
  const Bytes body(kMaxReply, 'b');
  const Bytes got = MUST(run_coroutine(reading(raw_request, announce(kMaxReply) + body)));
  // With sizes compared in place of contents, a failure prints two numbers and not the whole body.
  EXPECT_EQ(got.size(), body.size());
  // One byte more is refused from the length alone: the peer sends no body at all.
  EXPECT_EQ(run_coroutine(reading(raw_request, announce(kMaxReply + 1))).error(), kTooLarge);
}

TEST(RawExchange, ReadReplyCutsALongerAnnouncementAndLeavesTheRest) {
  // The prefix announces 100,000,000 bytes, but just kMaxReply bytes and "tail" follow. read_reply
  // must neither refuse the length nor wait for the missing bytes.
  Bytes script = announce(100'000'000) + Bytes(kMaxReply, 'a') + "tail";
  Bytes rest;
  const Bytes got = MUST(run_coroutine(reading(raw_reply, std::move(script), &rest, 4)));
  EXPECT_EQ(got.size(), kMaxReply);
  // Reading one byte too few would give "atai" here, and one too many would leave just three bytes
  // to read.
  EXPECT_EQ(rest, "tail");
}

TEST(DecodedExchange, RefusesTooLargeUnreadableAndNonDictionaryReplies) {
  // The decoded reader refuses such a length outright, where read_reply cuts the body short.
  EXPECT_EQ(run_coroutine(reading(decoded, announce(kMaxReply + 1))).error(), kTooLarge);
  EXPECT_EQ(run_coroutine(reading(decoded, frame("not a plist <"))).error().kind,
            DeviceErrorKind::PlistCodec);
  // This is a readable plist with an array at its root. As a reply has to be a dictionary, it is
  // reported as the same kind of error as unreadable text.
  const Bytes array = MUST(plist::write_xml(Value(plist::Array{Value(1)})));
  EXPECT_EQ(run_coroutine(reading(decoded, frame(array))).error().kind,
            DeviceErrorKind::PlistCodec);
  // The reply decodes without trouble, yet its Error entry makes the read fail. It is also in
  // binary form, which the reader has to accept besides XML.
  const Bytes locked = MUST(plist::write_binary(Value(dict({{"Error", "DeviceLocked"}}))));
  EXPECT_EQ(run_coroutine(reading(decoded, frame(locked))).error().kind,
            DeviceErrorKind::PhoneLocked);
  const Bytes fine = MUST(plist::write_binary(Value(dict({{"Value", 3}}))));
  EXPECT_TRUE(identical(Value(MUST(run_coroutine(reading(decoded, frame(fine))))),
                        Value(dict({{"Value", 3}}))));
}

// Two of the four length bytes arrive before the stream ends, so the prefix can never be
// completed. That counts as a socket failure, not as an empty reply.
asio::awaitable<DeviceResult<Dict>> after_partial_length() {
  Pair p = co_await pair();
  MUST(co_await write_all(p.peer, Bytes(2, '\0')));
  p.peer.close();
  co_return co_await read_framed_plist(p.mine);
}

// Here the stream was closed on this side before anything was sent, which is reported as
// NoConnection and not as a socket failure.
asio::awaitable<DeviceResult<void>> on_closed_stream() {
  Pair p = co_await pair();
  p.mine.close();
  co_return co_await send_framed_plist(p.mine, small_request());
}

TEST(DecodedExchange, ConnectionFailures) {
  EXPECT_EQ(run_coroutine(after_partial_length()).error().kind, DeviceErrorKind::Socket);
  EXPECT_EQ(run_coroutine(on_closed_stream()).error().kind, DeviceErrorKind::NoConnection);
}

// Sends first and reads the peer's end afterwards. No background task is needed, since the small
// request fits in the socket buffer. The prefix tells how many bytes to read as the body.
asio::awaitable<Dict> sent_request() {
  Pair p = co_await pair();
  MUST(co_await send_framed_plist(p.mine, small_request()));
  const Bytes prefix = MUST(co_await read_exact(p.peer, 4));
  const Bytes body = MUST(co_await read_exact(p.peer, get_be32(prefix.data())));
  // With a start position of 0, rfind can match at the very beginning or not at all, so this tests
  // what the body starts with.
  EXPECT_EQ(body.rfind("<?xml", 0), 0u);
  // as_dict points into a temporary Value; the dictionary is copied into the result before that
  // temporary is destroyed.
  co_return *MUST(plist::read_xml(body)).as_dict();
}

TEST(DecodedExchange, RequestsAreFramedXml) {
  EXPECT_TRUE(identical(Value(run_coroutine(sent_request())), Value(small_request())));
}

}  // namespace
}  // namespace zpk::device
