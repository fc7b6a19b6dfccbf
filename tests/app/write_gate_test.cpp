/*
 * Checks which phones may be written to: a test sets up a simulated phone, runs require_writable
 * on it through the harness and compares the outcome, error text included. The harness's backend
 * serves the compatibility table, and its request count shows whether the gate got as far as
 * asking. Together the tests fix an order: the identifier is checked before any traffic, and trust
 * before the table.
 */
#include "app/write_gate.h"

#include <string>

#include <gtest/gtest.h>

#include "app/change_harness.h"

namespace zpk::app {
namespace {

struct WriteGate : ChangeCommands {
  Result<void> gate(const SimPhone& phone, std::string udid) {
    return h.run(require_writable(h.state, std::move(udid), phone.socket_path));
  }
  Result<void> gate(const SimPhone& phone) { return gate(phone, phone.udid); }
  std::size_t table_fetches() { return h.backend.requests_to("ios_compatibility").size(); }
  static AppError untested(const std::string& version) {
    return AppError("UNSUPPORTED", "Cobbleton is still being tested with iOS " + version +
                                       ", so applying changes is turned off for now. Reading "
                                       "still works.");
  }
};

AppError failure(const Result<void>& r) {
  // A pass becomes a default error, so an unexpected pass shows up as a mismatch instead of
  // reading an error that isn't there.
  return r ? AppError() : r.error();
}

TEST_F(WriteGate, ATrustedPhoneOfAnEnabledBuildPasses) {
  SimPhone phone;
  EXPECT_TRUE(gate(phone).has_value());
  EXPECT_EQ(table_fetches(), 1u);
  // The gate must not keep the device lock once it has answered.
  EXPECT_TRUE(device::try_lock_device().has_value());
}

TEST_F(WriteGate, AnUntrustedPhoneIsRefusedWithoutAskingTheTable) {
  SimPhone phone(Json{{"host_trusted", false}});
  EXPECT_EQ(failure(gate(phone)),
            AppError("TRUST_REQUIRED", "Unlock your iPhone and tap Trust, then try again."));
  EXPECT_EQ(table_fetches(), 0u);
}

TEST_F(WriteGate, ASupervisedPhoneIsRefusedWhateverTheTableSays) {
  // The default table lets this build through, as the first test shows, so supervision alone
  // causes the refusal.
  SimPhone phone(Json{{"supervised", true}});
  EXPECT_EQ(failure(gate(phone)), untested("17.5.1"));
}

TEST_F(WriteGate, ABuildTheTableDisablesIsRefused) {
  h.backend.set_compat(Json::array(
      {{{"product_type", nullptr}, {"build_version", "21F90"}, {"write_enabled", false}}}));
  SimPhone phone;
  EXPECT_EQ(failure(gate(phone)), untested("17.5.1"));
}

TEST_F(WriteGate, WithoutAVersionTextTheMessageSaysThisVersion) {
  h.backend.set_compat(Json::array());
  SimPhone phone(Json{{"values", {{"ProductVersion", 17}}}});
  EXPECT_EQ(failure(gate(phone)), untested("this version"));
}

TEST_F(WriteGate, AMalformedUdidIsRefusedBeforeAnyTraffic) {
  SimPhone phone;
  EXPECT_EQ(failure(gate(phone, std::string(19, 'a'))),
            AppError("CONFLICT", "Invalid device identifier"));
  EXPECT_TRUE(phone.requests().empty());
}

}  // namespace
}  // namespace zpk::app
