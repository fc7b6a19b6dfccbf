/*
 * Checks the lockdown code at two levels. Request builders and reply parsers are called directly
 * with hand-made dictionaries and compared by DeviceError, while whole conversations run against a
 * SimPhone and are compared by AppError and by the log of requests and events the phone kept. The
 * coroutine helpers find the phone first, then open a session or a service on it, and
 * run_coroutine turns them into blocking calls. The OpenService tests share the global pairing
 * cache in DEVICE_LOCK, so what one phone leaves there is still present when the next phone with
 * the same udid is used.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/lock.h"
#include "device/lockdown.h"
#include "device/timeout.h"
#include "plist/codec.h"
#include "support/must.h"
#include "support/plist_values.h"
#include "support/run_coroutine.h"
#include "support/sim_phone.h"

namespace zpk::device {
namespace {

using namespace std::chrono_literals;
using plist::Dict;
using plist::Value;
using testing::dict;
using testing::keys_of;
using testing::run_coroutine;
using testing::SimPhone;

// Both strings are built at start-up in the order written, so kUnexpected has to stay below kComm;
// placed above it, it would read a string that is not yet constructed.
const std::string kComm = "iPhone communication failed: ";
const std::string kUnexpected = kComm + "unexpected response from device: ";

// The vectors compare element by element, so the order of the members counts as well as their
// names: Request before Label would fail although the dictionary held the same entries.
TEST(LockdownRequests, MembersInOrder) {
  using V = std::vector<std::string>;
  EXPECT_EQ(keys_of(get_value_request("zpk-desktop", "DeviceIsChaperoned",
                                      "com.apple.mobile.chaperone")),
            (V{"Label", "Request", "Key", "Domain"}));
  EXPECT_EQ(keys_of(get_value_request("zpk-desktop", std::nullopt, std::nullopt)),
            (V{"Label", "Request"}));
  // A domain without a key: Domain follows Request directly, so an argument that is not given
  // leaves no empty member behind.
  EXPECT_EQ(keys_of(get_value_request("zpk-desktop", std::nullopt, "d")),
            (V{"Label", "Request", "Domain"}));
  // Only the two identifiers are filled in. The session request can be built without any
  // certificate or key in the record.
  PairingRecord r;
  r.host_id = "H";
  r.system_buid = "B";
  const Dict session = start_session_request("zpk-desktop", r);
  EXPECT_EQ(keys_of(session), (V{"Label", "Request", "HostID", "SystemBUID"}));
  EXPECT_EQ(*session.find("HostID")->as_string(), "H");
  // StartService carries no Label, unlike the two kinds of request above.
  EXPECT_EQ(keys_of(start_service_request("com.apple.springboardservices")),
            (V{"Request", "Service"}));
}

// The flag has to be a boolean. False gets a message of its own, whereas the integer 1 is reported
// like an absent key, so it is not taken for true.
TEST(LockdownReplies, StartSessionNeedsEnableSessionSslTrue) {
  EXPECT_TRUE(start_session_of(dict({{"EnableSessionSSL", true}})).has_value());
  const struct {
    Dict reply;
    const char* detail;
  } cases[] = {
      {dict({{"EnableSessionSSL", false}}), "EnableSessionSSL is false in StartSession response"},
      {dict({}), "missing EnableSessionSSL in StartSession response"},
      {dict({{"EnableSessionSSL", 1}}), "missing EnableSessionSSL in StartSession response"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(start_session_of(c.reply).error(),
              (DeviceError{DeviceErrorKind::UnexpectedResponse, c.detail}));
  }
}

// Port is read strictly and EnableServiceSSL leniently: when the flag is absent or is the text
// "yes", the service counts as plain and the reply is still accepted. 65535 is the highest port
// that fits in 16 bits and must pass.
TEST(LockdownReplies, StartServicePortAndTls) {
  const struct {
    Dict reply;
    int port;
    bool tls;
  } good[] = {
      {dict({{"Port", 49152}}), 49152, false},
      {dict({{"Port", 49152}, {"EnableServiceSSL", true}}), 49152, true},
      {dict({{"Port", 65535}, {"EnableServiceSSL", "yes"}}), 65535, false},
  };
  for (const auto& c : good) {
    const ServiceEndpoint e = MUST(start_service_of(c.reply));
    EXPECT_EQ(e.port, c.port);
    EXPECT_EQ(e.tls, c.tls);
  }
  // The details tell the bad ports apart: absent or given as text, negative, and too large. The
  // text "49152" is not converted, although it spells a valid port.
  const struct {
    Dict reply;
    const char* detail;
  } bad[] = {
      {dict({}), "missing Port in StartService response"},
      {dict({{"Port", "49152"}}), "missing Port in StartService response"},
      {dict({{"Port", -1}}), "Port is not an unsigned integer in StartService response"},
      // Refused rather than connecting to the port truncated to 16 bits (4464).
      {dict({{"Port", 70000}}), "Port is out of range in StartService response"},
  };
  for (const auto& c : bad) {
    EXPECT_EQ(start_service_of(c.reply).error(),
              (DeviceError{DeviceErrorKind::UnexpectedResponse, c.detail}));
  }
  // The integer comes through unconverted, and a reply without the member is an error rather than
  // an empty value.
  EXPECT_TRUE(identical(*get_value_of(dict({{"Value", 3}})), Value(3)));
  EXPECT_EQ(get_value_of(dict({})).error().detail, "missing Value in GetValue response");
}

// Reading has two stages with a message each. The first covers the property list and the presence
// and type of its keys; the second covers content, as with a root certificate that is data, as
// required, but breaks off after its opening line.
TEST(PairingRecordReading, ReadsTheRecordAndRefusesBrokenOnes) {
  SimPhone phone;
  const Bytes bytes = phone.pair_record();
  const PairingRecord r = MUST(parse_pairing_record(bytes));
  EXPECT_EQ(r.udid, phone.udid);
  EXPECT_NE(r.host_certificate.find("BEGIN CERTIFICATE"), std::string::npos);
  EXPECT_FALSE(r.host_id.empty());
  EXPECT_TRUE(r.escrow_bag.has_value());

  const Dict good = *MUST(plist::read(bytes)).as_dict();
  // Returns the good record with one key altered, so that a refusal can be put down to that key
  // alone. A value replaces the entry and nullopt removes it. The work is done on a copy, which
  // keeps the cases independent of each other.
  const auto changed = [&](const char* key, std::optional<Value> v) {
    Dict d = good;
    if (v) {
      d.set(key, *v);
    } else {
      d.remove(key);
    }
    return MUST(plist::write_xml(Value(d)));
  };
  const std::string shape = "failed to parse raw pairing file from bytes";
  const std::string convert = "failed to convert raw pairing file into pairing file";
  const struct {
    Bytes record;
    std::string detail;
  } cases[] = {
      {"not a property list", shape},
      {MUST(plist::write_xml(Value(plist::Array{}))), shape},
      {changed("HostID", std::nullopt), shape},
      {changed("WiFiMACAddress", std::nullopt), shape},
      {changed("HostCertificate", Value("text, not data")), shape},
      {changed("EscrowBag", Value("text, not data")), shape},
      {changed("RootCertificate", Value(plist::Data{"-----BEGIN CERTIFICATE-----\nxx"})), convert},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_pairing_record(c.record).error(),
              (DeviceError{DeviceErrorKind::UnexpectedResponse, c.detail}));
  }
  // EscrowBag may be absent but not of the wrong type: the same key holding text was refused in
  // the cases above.
  EXPECT_TRUE(parse_pairing_record(changed("EscrowBag", std::nullopt)).has_value());
}

// Comparing pointers is what tells reuse from a rebuild here. Comparing fields would not do, since
// parsing the same bytes twice gives the same contents.
TEST(PairingCredentials, MadeOncePerRecordAndAnewWhenTheRecordChanges) {
  SimPhone phone;
  const Bytes bytes = phone.pair_record();
  PairingCache cache;
  const Credentials first = MUST(pairing_credentials(phone.udid, bytes, cache));
  EXPECT_EQ(first->bytes, bytes);
  EXPECT_EQ(first->record.host_id, MUST(parse_pairing_record(bytes)).host_id);
  ASSERT_TRUE(first->tls.has_value());
  // The same bytes again: the same credentials, TLS configuration included.
  const Credentials again = MUST(pairing_credentials(phone.udid, Bytes(bytes), cache));
  // The second call was given a separate copy of the bytes, so the cached entry is matched by
  // content and not by address.
  EXPECT_EQ(again.get(), first.get());
  EXPECT_EQ(cache.find(phone.udid).get(), first.get());

  // Another phone's record under the same identifier, as after pairing anew: read anew.
  SimPhone repaired;
  const Bytes other = repaired.pair_record();
  // With equal bytes the cache would rightly return the old credentials, and the checks below
  // would say nothing about a changed record.
  ASSERT_NE(other, bytes);
  const Credentials changed = MUST(pairing_credentials(phone.udid, other, cache));
  EXPECT_NE(changed.get(), first.get());
  EXPECT_EQ(changed->record.host_certificate, MUST(parse_pairing_record(other)).host_certificate);
  EXPECT_EQ(cache.find(phone.udid).get(), changed.get());

  // Each phone keeps its own.
  const std::string second_udid = "00008110-00000000000000AA";
  // The entries are kept by identifier: the new one for second_udid neither returns nor displaces
  // the one held for the first phone.
  EXPECT_NE(MUST(pairing_credentials(second_udid, bytes, cache)).get(), changed.get());
  EXPECT_EQ(cache.find(phone.udid).get(), changed.get());

  // A record that cannot be read is not kept, and what was kept for the phone is forgotten.
  EXPECT_EQ(pairing_credentials(phone.udid, "not a property list", cache).error(),
            (DeviceError{DeviceErrorKind::UnexpectedResponse,
                         "failed to parse raw pairing file from bytes"}));
  EXPECT_EQ(cache.find(phone.udid), nullptr);
  // These are the bytes that changed was made from. Getting a different object for them shows that
  // the failed read really dropped the entry.
  EXPECT_NE(MUST(pairing_credentials(phone.udid, other, cache)).get(), changed.get());
}

// An unusable private key does not stop the credentials from being made. The failure is stored in
// their tls member, so the caller gets the record and meets KeyFormat when it looks at tls, on the
// second call as on the first.
TEST(PairingCredentials, AKeyThatCannotBeUsedIsReportedEveryTime) {
  SimPhone phone(Json{{"record_data", {{"HostPrivateKey", "not a key"}}}});
  const Bytes bytes = phone.pair_record();
  PairingCache cache;
  const Credentials made = MUST(pairing_credentials(phone.udid, bytes, cache));
  EXPECT_EQ(made->tls.error(), (DeviceError{DeviceErrorKind::KeyFormat, {}}));
  EXPECT_EQ(MUST(pairing_credentials(phone.udid, bytes, cache))->tls.error(),
            (DeviceError{DeviceErrorKind::KeyFormat, {}}));
}

// What a lockdown session read: the model inside TLS, or the error of opening the session.
asio::awaitable<Result<std::string>> model_in_session(std::string udid, std::string socket) {
  ZPK_CO_TRY(const DeviceHandle h, co_await find_device(udid, socket));
  ZPK_CO_TRY(LockdownSession session, co_await lockdown_session(h));
  EXPECT_TRUE(session.stream.is_tls());
  auto model = co_await lockdown_get_value(session.stream, "ProductType");
  // The read fails with a DeviceError; map_err turns it into the AppError that this coroutine's
  // Result carries.
  if (!model) co_return std::unexpected(map_err(model.error()));
  co_return *model->as_string();
}

// Blocks until the session is over, so a test can look at the phone's log straight afterwards.
Result<std::string> session_model(const SimPhone& phone) {
  return run_coroutine(model_in_session(phone.udid, phone.socket_path));
}

bool has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// lockdown_session reads the pairing record before it connects to port 62078, which lets it turn
// away a phone without a usable record before any connection. open_service takes these two steps
// in the opposite order.
TEST(LockdownSessionFlow, RecordThenLockdownThenSessionInsideTls) {
  SimPhone phone;
  EXPECT_EQ(MUST(session_model(phone)), "iPhone15,2");
  EXPECT_EQ(phone.requests(),
            (std::vector<std::string>{"usbmux:ListDevices", "usbmux:ReadPairRecord",
                                      "usbmux:Connect:62078", "lockdown:StartSession",
                                      "lockdown:GetValue"}));
  // The list of requests does not show what was encrypted, so the events are searched for that:
  // GetValue has to arrive inside TLS.
  for (const Json& e : phone.events()) {
    if (e["event"] == "request" && e["message"] == "GetValue") {
      EXPECT_TRUE(e["tls"].get<bool>());
    }
    if (e["event"] == "request" && e["message"] == "StartSession") {
      EXPECT_EQ(e["body"]["Label"], "zpk-desktop");
    }
  }
}

TEST(LockdownSessionFlow, APhoneThatOffersOnlyTls12) {
  SimPhone phone(Json{{"tls_max_version", "1.2"}});
  EXPECT_EQ(MUST(session_model(phone)), "iPhone15,2");
  const auto events = phone.events();
  // Shows that the limit took effect. Without this check, a handshake at a newer version would
  // also deliver the right model and the test would pass for the wrong reason.
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const Json& e) {
    return e.value("event", "") == "tls" && e.value("version", "") == "TLSv1.2";
  }));
}

// Three causes give the user the same answer, and the traffic tells them apart: without a usable
// record the port is not tried, while a phone that has forgotten the host is found out by sending
// StartSession.
TEST(LockdownSessionFlow, AnUnknownHostIsTrustRequired) {
  const AppError trust("TRUST_REQUIRED", "This Mac is not trusted by the iPhone");
  // Never paired and a record that cannot be read: lockdown is never contacted.
  for (const Json& scenario : {Json{{"paired", false}}, Json{{"record_remove", {"HostID"}}}}) {
    SimPhone phone(scenario);
    EXPECT_EQ(session_model(phone).error(), trust) << scenario;
    EXPECT_FALSE(has(phone.requests(), "usbmux:Connect:62078")) << scenario;
  }
  // The phone no longer knows this host.
  SimPhone forgotten(Json{{"host_trusted", false}});
  EXPECT_EQ(session_model(forgotten).error(), trust);
  EXPECT_TRUE(has(forgotten.requests(), "lockdown:StartSession"));
}

// Each scenario breaks the opening of the session at a different point. A locked phone and a
// dropped connection have codes of their own; the others share UNSUPPORTED and differ in the
// message, where a parser's detail appears after kUnexpected.
TEST(LockdownSessionFlow, SessionFailures) {
  const struct {
    Json scenario;
    AppError error;
  } cases[] = {
      {{{"locked", true}}, {"DEVICE_LOCKED", "Unlock the iPhone and try again"}},
      {{{"foreign_root", true}}, {"UNSUPPORTED", kComm + "TLS error"}},
      {{{"record_data", {{"HostPrivateKey", "not a key"}}}},
       {"UNSUPPORTED", kComm + "PEM parse failed"}},
      {{{"overrides", {{"lockdown:StartSession", {{"merge", {{"EnableSessionSSL", false}}}}}}}},
       {"UNSUPPORTED", kUnexpected + "EnableSessionSSL is false in StartSession response"}},
      {{{"overrides", {{"lockdown:StartSession", {{"remove", {"EnableSessionSSL"}}}}}}},
       {"UNSUPPORTED", kUnexpected + "missing EnableSessionSSL in StartSession response"}},
      {{{"overrides", {{"lockdown:StartSession", {{"drop", true}}}}}},
       {"DISCONNECTED", "The connection to the iPhone dropped"}},
      {{{"overrides", {{"usbmux:Connect:62078", {{"merge", {{"Number", 3}}}}}}}},
       {"UNSUPPORTED", kComm + "device refused connection"}},
  };
  for (const auto& c : cases) {
    SimPhone phone(c.scenario);
    // All cases fail on this one line, so the scenario is printed to show which of them it was.
    EXPECT_EQ(session_model(phone).error(), c.error) << c.scenario;
  }
}

// A step that owns its lockdown session and waits for a reply that never comes.
asio::awaitable<DeviceResult<Value>> owned_get_value(LockdownSession session) {
  // The session is a parameter taken by value and lives in this coroutine's frame. When the step
  // ends, by a reply or by the timeout, the session and its connection end with it.
  co_return co_await lockdown_get_value(session.stream);
}

asio::awaitable<Result<Value>> silent_value(std::string udid, std::string socket) {
  ZPK_CO_TRY(const DeviceHandle h, co_await find_device(udid, socket));
  ZPK_CO_TRY(LockdownSession session, co_await lockdown_session(h));
  // Moving the session into the step leaves no owner here that could keep the connection open once
  // the 200 ms have passed.
  co_return co_await with_timeout(200ms, owned_get_value(std::move(session)));
}

// Gives the id of the first connection made to port 62078, or -1 if there was none. The kind of
// event is tested first, so port and conn are read from "connected" events alone.
int lockdown_connection(const std::vector<Json>& events) {
  for (const Json& e : events) {
    if (e["event"] == "connected" && e["port"] == 62078) return e["conn"].get<int>();
  }
  return -1;
}

TEST(LockdownSessionFlow, AnExpiredStepGivesTimeoutAndClosesItsConnection) {
  // Nothing follows the last colon because owned_get_value asks for no particular key. A read with
  // a key has its name there, as in "lockdown:GetValue:DeviceIsChaperoned".
  SimPhone phone(Json{{"overrides", {{"lockdown:GetValue:", {{"silent", true}}}}}});
  EXPECT_EQ(run_coroutine(silent_value(phone.udid, phone.socket_path)).error(),
            AppError("TIMEOUT", "Timed out waiting for the iPhone"));
  const int conn = lockdown_connection(phone.events());
  // Rules out the -1 of a connection that was never made, so the next check is about one that did
  // exist.
  ASSERT_GT(conn, 0);
  EXPECT_TRUE(phone.closed(conn));
}

// The order of the traffic of open_service, and whether the service stream is TLS.
asio::awaitable<Result<bool>> service_tls(std::string udid, std::string socket,
                                          std::string service) {
  ZPK_CO_TRY(const DeviceHandle h, co_await find_device(udid, socket));
  // The limit spans the whole of open_service, connections and handshakes included, so a stalled
  // conversation ends in an error instead of hanging the test.
  ZPK_CO_TRY(const DeviceStream stream, co_await with_timeout(30s, open_service(h, service)));
  co_return stream.is_tls();
}

TEST(OpenService, LockdownFirstThenRecordSessionServiceAndTlsWithTheRecordReadAgain) {
  SimPhone phone;
  EXPECT_TRUE(MUST(run_coroutine(service_tls(phone.udid, phone.socket_path,
                                             "com.apple.springboardservices"))));
  // The record is read twice: once for the lockdown session and once more for TLS on the service
  // connection. The second read comes after the connection to the service's port.
  EXPECT_EQ(phone.requests(),
            (std::vector<std::string>{"usbmux:ListDevices", "usbmux:Connect:62078",
                                      "usbmux:ReadPairRecord", "lockdown:StartSession",
                                      "lockdown:StartService", "usbmux:Connect:49152",
                                      "usbmux:ReadPairRecord"}));
  // The lockdown connection is closed once the service stream is open.
  EXPECT_TRUE(phone.closed(lockdown_connection(phone.events())));
}

TEST(OpenService, ThePairingRecordIsReadEveryTimeAndItsCredentialsKeptWhileItStays) {
  const std::string springboard = "com.apple.springboardservices";
  // Declared outside the block so that the old credentials can still be compared after the first
  // phone is gone.
  Credentials kept;
  {
    SimPhone phone;
    EXPECT_TRUE(MUST(run_coroutine(service_tls(phone.udid, phone.socket_path, springboard))));
    kept = DEVICE_LOCK.pairing.find(phone.udid);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->bytes, phone.pair_record());
    EXPECT_TRUE(MUST(run_coroutine(service_tls(phone.udid, phone.socket_path, springboard))));
    EXPECT_EQ(DEVICE_LOCK.pairing.find(phone.udid).get(), kept.get());
    const auto requests = phone.requests();
    // Two calls with two reads each make 4. Keeping credentials saves building them but not
    // reading the record, and it is this read that reveals a new pairing.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "usbmux:ReadPairRecord"), 4);
  }
  // The same phone paired anew (a new record, new certificates): the old credentials would be
  // refused, the new record is read and used.
  SimPhone repaired;
  EXPECT_TRUE(MUST(run_coroutine(service_tls(repaired.udid, repaired.socket_path, springboard))));
  EXPECT_EQ(DEVICE_LOCK.pairing.find(repaired.udid)->bytes, repaired.pair_record());
  // Both phones have the simulator's default udid, so this looks up the very entry that held the
  // old credentials.
  EXPECT_NE(DEVICE_LOCK.pairing.find(repaired.udid).get(), kept.get());
}

TEST(OpenService, ARecordThatIsGoneIsForgotten) {
  {
    SimPhone paired;
    MUST(run_coroutine(service_tls(paired.udid, paired.socket_path, "com.apple.mobile.MCInstall")));
    // Makes sure there is an entry to forget; otherwise the final check would pass on a cache that
    // had been empty all along.
    ASSERT_NE(DEVICE_LOCK.pairing.find(paired.udid), nullptr);
  }
  SimPhone unpaired(Json{{"paired", false}});
  EXPECT_FALSE(
      run_coroutine(service_tls(unpaired.udid, unpaired.socket_path, "com.apple.mobile.MCInstall"))
          .has_value());
  EXPECT_EQ(DEVICE_LOCK.pairing.find(unpaired.udid), nullptr);
}

TEST(OpenService, APlainServiceWhenThePhoneAsksForNoTls) {
  SimPhone phone(Json{{"service_tls", {{"com.apple.springboardservices", false}}}});
  EXPECT_FALSE(MUST(run_coroutine(service_tls(phone.udid, phone.socket_path,
                                              "com.apple.springboardservices"))));
  const auto requests = phone.requests();
  // The one read is for the lockdown session. A plain service connection needs no credentials, so
  // the second read falls away.
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "usbmux:ReadPairRecord"), 1);
}

// An unpaired phone is reported here as UNSUPPORTED with the raw detail, not as TRUST_REQUIRED as
// lockdown_session does. A host the phone no longer trusts gives TRUST_REQUIRED in both.
TEST(OpenService, Failures) {
  const struct {
    Json scenario;
    AppError error;
  } cases[] = {
      {{{"paired", false}},
       {"UNSUPPORTED", kUnexpected + "missing PairRecordData in pair record response"}},
      {{{"host_trusted", false}}, {"TRUST_REQUIRED", "This Mac is not trusted by the iPhone"}},
      {{{"overrides", {{"lockdown:StartService", {{"merge", {{"Port", 70000}}}}}}}},
       {"UNSUPPORTED", kUnexpected + "Port is out of range in StartService response"}},
      {{{"overrides", {{"lockdown:StartService", {{"reply", {{"Error", "InvalidService"}}}}}}}},
       {"UNSUPPORTED", kComm + "unknown error `InvalidService` returned from device"}},
  };
  for (const auto& c : cases) {
    SimPhone phone(c.scenario);
    EXPECT_EQ(run_coroutine(service_tls(phone.udid, phone.socket_path,
                                        "com.apple.springboardservices"))
                  .error(),
              c.error)
        << c.scenario;
    // Never a connection to a port other than lockdown's.
    for (const std::string& r : phone.requests()) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test:
      // other requests pass, and a Connect must name 62078. Port 70000 cut to 16 bits would show
      // up as "usbmux:Connect:4464".
      EXPECT_TRUE(r.rfind("usbmux:Connect:", 0) != 0 || r == "usbmux:Connect:62078") << r;
    }
  }
}

}  // namespace
}  // namespace zpk::device
