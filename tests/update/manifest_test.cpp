/*
 * Feeds JSON manifests to offered_release and checks its three outcomes: an error for a manifest
 * it refuses, a success holding nothing when the version is not greater than kRunning, and a
 * success holding the release to offer. The helpers build a valid manifest and most tests change
 * one part of it, so that a refusal points to that part. The tests take linux-x86_64 as the
 * platform they run on.
 */
#include "update/manifest.h"

#include <gtest/gtest.h>

#include "core/base64.h"
#include "core/json.h"

namespace zpk::update {
namespace {

const Version kRunning = *parse_version("0.1.9");
const std::string kSignature = "untrusted comment: x\nRUQ=\ntrusted comment: y\nAA==\n";

// The manifest carries the signature in base64, while the offered release must hold the decoded
// text, equal to kSignature.
Json entry() {
  return {{"url", "https://example.com/cobbleton-0.2.0.tar.gz"},
          {"signature", base64_encode(kSignature)}};
}

Json manifest(const std::string& version) {
  return {{"version", version},
          {"notes", "Faster reads."},
          {"pub_date", "2025-06-01T12:00:00Z"},
          {"platforms", {{"linux-x86_64", entry()}, {"darwin-aarch64", entry()}}}};
}

TEST(OfferedRelease, OffersOnlyAGreaterVersion) {
  // The order is that of semantic versions, not of text: 0.1.10 is greater than 0.1.9 although it
  // sorts lower as a string. Build metadata does not count, so 0.1.9+rebuild equals the running
  // version, and the pre-release 0.1.9-rc.1 comes before it. A pre-release of a later version,
  // 1.0.0-beta, is still offered.
  const struct {
    const char* version;
    bool offered;
  } cases[] = {
      {"0.1.9", false},       {"0.1.8", false},         {"0.0.1", false},
      {"0.1.9+rebuild", false}, {"0.1.9-rc.1", false},  {"0.1.10", true},
      {"0.2.0", true},        {"1.0.0-beta", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    const auto release = offered_release(dump_compact(manifest(c.version)), kRunning);
    ASSERT_TRUE(release) << release.error();
    ASSERT_EQ(release->has_value(), c.offered);
    if (!c.offered) continue;
    EXPECT_EQ((*release)->version, c.version);
    EXPECT_EQ((*release)->notes, "Faster reads.");
    EXPECT_EQ((*release)->url, "https://example.com/cobbleton-0.2.0.tar.gz");
    EXPECT_EQ((*release)->signature, kSignature);
  }
}

TEST(OfferedRelease, NotesAndDateAreOptional) {
  for (const char* absent : {"notes", "pub_date"}) {
    Json without = manifest("0.2.0");
    without.erase(absent);
    const auto release = offered_release(dump_compact(without), kRunning);
    ASSERT_TRUE(release && *release) << absent;
    if (std::string(absent) == "notes") {
      EXPECT_EQ((*release)->notes, std::nullopt);
    }
  }
  // An explicit null counts as absent, unlike the array of notes refused in the next test.
  Json null_notes = manifest("0.2.0");
  null_notes["notes"] = nullptr;
  const auto release = offered_release(dump_compact(null_notes), kRunning);
  ASSERT_TRUE(release && *release);
  EXPECT_EQ((*release)->notes, std::nullopt);
}

TEST(OfferedRelease, RefusesWhatIsNotSuchAManifest) {
  const auto with = [](const char* key, Json value) {
    Json m = manifest("0.2.0");
    m[key] = std::move(value);
    return dump_compact(m);
  };
  // Changes the linux-x86_64 entry alone; the darwin-aarch64 one stays valid, so a refusal also
  // shows that no other platform's entry stands in.
  const auto entry_with = [](const char* key, Json value) {
    Json m = manifest("0.2.0");
    m["platforms"]["linux-x86_64"][key] = std::move(value);
    return dump_compact(m);
  };
  Json no_entry = manifest("0.2.0");
  no_entry["platforms"].erase("linux-x86_64");
  Json no_version = manifest("0.2.0");
  no_version.erase("version");
  const std::pair<const char*, std::string> bodies[] = {
      {"not JSON", "<html>"},
      {"empty", ""},
      {"an array", "[]"},
      {"no version", dump_compact(no_version)},
      {"a numeric version", with("version", 2)},
      {"not a semantic version", with("version", "v0.2.0")},
      {"notes of another type", with("notes", Json::array())},
      {"a date of another type", with("pub_date", 20250601)},
      {"no platforms", with("platforms", nullptr)},
      {"platforms not an object", with("platforms", Json::array())},
      {"no entry for this platform", dump_compact(no_entry)},
      {"an entry that is not an object", with("platforms", {{"linux-x86_64", "x"}})},
      {"no url", entry_with("url", nullptr)},
      {"no signature", entry_with("signature", nullptr)},
      {"a signature that is not base64", entry_with("signature", "not base64!")},
      {"an empty signature", entry_with("signature", "")},
  };
  for (const auto& [what, body] : bodies) {
    EXPECT_FALSE(offered_release(body, kRunning)) << what;
  }
}

// The missing entry matters only once the version is greater: with 0.2.0 the same gap is an error
// above, with 0.1.9 the answer is a success without an offer.
TEST(OfferedRelease, AnOlderReleaseNeedsNoEntryForThisPlatform) {
  Json m = manifest("0.1.9");
  m["platforms"].erase("linux-x86_64");
  const auto release = offered_release(dump_compact(m), kRunning);
  ASSERT_TRUE(release);
  EXPECT_FALSE(*release);
}

}  // namespace
}  // namespace zpk::update
