/*
 * Tests how the refresh token and the saved login are kept, using an in-memory keychain that can
 * refuse writes or become unavailable. The refresh token may lie under a former service name:
 * loading prefers the current one and otherwise moves the former over, and clearing removes both.
 * The saved login is a separate item, stored as JSON and read back strictly.
 */
#include "auth/keychain.h"

#include <memory>

#include <gtest/gtest.h>

#include "support/memory_keychain.h"
#include "support/must.h"

namespace zpk::auth {
namespace {

// The store works on the same keychain object that the tests fill and inspect, so keychain has to
// be declared before store.
struct KeychainTest : ::testing::Test {
  std::shared_ptr<testing::MemoryKeychain> keychain = std::make_shared<testing::MemoryKeychain>();
  CredentialStore store = testing::memory_store(keychain);

  std::optional<std::string> current() { return keychain->get(kService, kRefreshAccount); }
  std::optional<std::string> former() { return keychain->get(kFormerService, kRefreshAccount); }
};

TEST_F(KeychainTest, AFormerTokenIsMovedToTheCurrentService) {
  keychain->put(kFormerService, kRefreshAccount, "old-token");
  EXPECT_EQ(load_refresh(store), "old-token");
  EXPECT_EQ(current(), "old-token");
  EXPECT_EQ(former(), std::nullopt);
}

// The former item may be deleted only once the new one is written; otherwise a refused write would
// lose the token. The caller still gets it.
TEST_F(KeychainTest, AFormerTokenStaysWhenTheMoveCannotBeSaved) {
  keychain->put(kFormerService, kRefreshAccount, "old-token");
  keychain->refuse_writes(kService, kRefreshAccount);
  EXPECT_EQ(load_refresh(store), "old-token");
  EXPECT_EQ(current(), std::nullopt);
  EXPECT_EQ(former(), "old-token");
}

TEST_F(KeychainTest, TheCurrentTokenWinsAndClearingDeletesBoth) {
  keychain->put(kFormerService, kRefreshAccount, "old-token");
  keychain->put(kService, kRefreshAccount, "new-token");
  EXPECT_EQ(load_refresh(store), "new-token");
  // Loading leaves the former item alone when a current one exists, so clearing has to delete
  // both, or the next load would bring the old token back.
  EXPECT_EQ(former(), "old-token");
  clear_refresh(store);
  EXPECT_EQ(current(), std::nullopt);
  EXPECT_EQ(former(), std::nullopt);
  EXPECT_EQ(load_refresh(store), std::nullopt);
}

TEST_F(KeychainTest, ClearingAnEmptyOrUnavailableKeychainDoesNothing) {
  clear_refresh(store);
  clear_saved_login(store);
  keychain->set_unavailable(true);
  clear_refresh(store);
  clear_saved_login(store);
  EXPECT_EQ(load_refresh(store), std::nullopt);
  EXPECT_EQ(load_saved_login(store), std::nullopt);
  EXPECT_TRUE(keychain->items.empty());
}

TEST_F(KeychainTest, StoringTheRefreshTokenTellsUnavailableFromRefused) {
  MUST(store_refresh(store, "t1"));
  EXPECT_EQ(current(), "t1");
  keychain->refuse_writes(kService, kRefreshAccount);
  EXPECT_EQ(store_refresh(store, "t2").error(),
            AppError("HOST", "Could not save the sign-in to the macOS Keychain"));
  // Writes are still refused at this point, so the message shows that unavailability is reported
  // first.
  keychain->set_unavailable(true);
  EXPECT_EQ(store_refresh(store, "t3").error(),
            AppError("HOST", "The macOS Keychain is unavailable"));
}

TEST_F(KeychainTest, TheSavedLoginIsCompactJsonOfTwoStrings) {
  // The expected text is in three pieces because a raw string literal does not interpret \x
  // escapes. The two bytes of "ä" are stored as they are, while the quotes are escaped.
  store_saved_login(store, "u@x.io", "p\xC3\xA4ss \"quoted\"");
  EXPECT_EQ(keychain->get(kService, kSavedLoginAccount), R"({"email":"u@x.io","password":"p)"
                                                         "\xC3\xA4"
                                                         R"(ss \"quoted\""})");
  EXPECT_EQ(load_saved_login(store), (SavedLogin{"u@x.io", "p\xC3\xA4ss \"quoted\""}));
  clear_saved_login(store);
  EXPECT_EQ(load_saved_login(store), std::nullopt);
}

TEST_F(KeychainTest, ASavedLoginThatIsNotTwoStringsReadsAsNone) {
  for (const char* text : {"not json", R"({"email":"u@x.io"})", R"({"email":5,"password":"p"})",
                           R"({"email":"u@x.io","password":null})", R"(["u@x.io","p"])", ""}) {
    keychain->put(kService, kSavedLoginAccount, text);
    EXPECT_EQ(load_saved_login(store), std::nullopt) << text;
  }
}

TEST_F(KeychainTest, ARefusedSavedLoginIsIgnored) {
  keychain->refuse_writes(kService, kSavedLoginAccount);
  store_saved_login(store, "u@x.io", "p");
  EXPECT_EQ(load_saved_login(store), std::nullopt);
}

}  // namespace
}  // namespace zpk::auth
