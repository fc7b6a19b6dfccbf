/*
 * Checks the signature parser and verifier against keys and signatures made while the tests run.
 * The suite creates a temporary folder and two key pairs once, and its tests share them through
 * static pointers. A test signs some bytes, parses the resulting text, and then verifies it as it
 * stands, alters one parsed field, or rebuilds the text with one defect. Failed verifications are
 * compared by their exact message, so a refusal for the wrong reason shows up; malformed files
 * only have to be refused.
 */
#include "update/minisign.h"

#include <gtest/gtest.h>

#include "core/base64.h"
#include "support/file_contents.h"
#include "support/release_signing.h"
#include "support/temp_folder.h"

namespace zpk::update::minisign {
namespace {

using testing::SignatureKind;

// Two key pairs made by the minisign tool for this run of the suite.
struct Minisign : ::testing::Test {
  // Static because SetUpTestSuite is static and runs once, before the first test, while a new
  // fixture object is made for each test.
  static inline testing::TempFolder* tmp = nullptr;
  static inline testing::SigningKey* release = nullptr;
  static inline testing::SigningKey* other = nullptr;

  static void SetUpTestSuite() {
    tmp = new testing::TempFolder();
    release = new testing::SigningKey(testing::make_signing_key(tmp->path, "release"));
    other = new testing::SigningKey(testing::make_signing_key(tmp->path, "other"));
  }
  static void TearDownTestSuite() {
    // Reverse order of creation: both keys were made from the folder's path, so the folder goes
    // last.
    delete other;
    delete release;
    delete tmp;
  }

  static PublicKey key(const testing::SigningKey& k) {
    auto parsed = parse_public_key(testing::slurp(k.public_file));
    // ADD_FAILURE records the error without returning, since a function that returns a value
    // cannot use the ASSERT macros. The empty key below lets the calling test run on to its own
    // checks.
    if (!parsed) ADD_FAILURE() << parsed.error();
    return parsed.value_or(PublicKey{});
  }
  static Signature signature(std::string_view file) {
    auto parsed = parse_signature(file);
    if (!parsed) ADD_FAILURE() << parsed.error();
    return parsed.value_or(Signature{});
  }
};

const Bytes kData = "the archive's bytes\n";

TEST_F(Minisign, VerifiesBothAlgorithmsAsTheToolWritesThem) {
  for (const SignatureKind kind : {SignatureKind::Prehashed, SignatureKind::Legacy}) {
    const Signature sig = signature(testing::sign(*release, kData, kind, "file:app.tar.gz"));
    EXPECT_EQ(sig.algorithm,
              kind == SignatureKind::Legacy ? Algorithm::Legacy : Algorithm::Prehashed);
    EXPECT_EQ(sig.trusted_comment, "file:app.tar.gz");
    EXPECT_TRUE(verify(key(*release), sig, kData));
  }
  // The file as the build setting carries it: the public-key file in base64, 152 characters.
  EXPECT_EQ(release->public_base64().size(), 152u);
}

TEST_F(Minisign, RefusesWhatDoesNotVerify) {
  const std::string good = testing::sign(*release, kData);
  // Turns the result into text. A signature accepted by mistake yields "verified", which then
  // differs from the expected message and is reported like a wrong error.
  const auto failure = [&](const PublicKey& k, const Signature& s, BytesView data) {
    const auto r = verify(k, s, data);
    return r ? std::string("verified") : r.error();
  };
  for (const SignatureKind kind : {SignatureKind::Prehashed, SignatureKind::Legacy}) {
    SCOPED_TRACE(kind == SignatureKind::Legacy ? "legacy" : "prehashed");
    const Signature sig = signature(testing::sign(*release, kData, kind));
    EXPECT_EQ(failure(key(*release), sig, "the archive's bytes!\n"),
              "the signature does not match the data");
    // Empty data gets no message of its own; it is a mismatch like the longer text above.
    EXPECT_EQ(failure(key(*release), sig, ""), "the signature does not match the data");
  }
  // Signed with another key: its key id differs.
  const Signature by_other = signature(testing::sign(*other, kData));
  EXPECT_EQ(failure(key(*release), by_other, kData), "the signature was made with another key");
  // Another key under the expected key id.
  Signature disguised = by_other;
  // With the expected id copied in, the check of key ids passes, so the refusal has to come from
  // the signature itself.
  disguised.key_id = key(*release).key_id;
  EXPECT_EQ(failure(key(*release), disguised, kData), "the signature does not match the data");
  // A trusted comment changed after signing.
  Signature edited = signature(good);
  // The signature over the data still holds here. Only the global signature covers the trusted
  // comment, hence the different message.
  edited.trusted_comment += " (edited)";
  EXPECT_EQ(failure(key(*release), edited, kData),
            "the trusted comment's signature does not match");
  // The global signature of another signature.
  Signature mixed = signature(good);
  // Both signatures come from the right key. The global one also covers the signature it was made
  // with, so it cannot be moved to another file.
  mixed.global_signature = signature(testing::sign(*release, "other data")).global_signature;
  EXPECT_EQ(failure(key(*release), mixed, kData),
            "the trusted comment's signature does not match");
}

TEST_F(Minisign, AcceptsWindowsLineEndsAndAMissingLastLineEnd) {
  const std::string sig = testing::sign(*release, kData);
  std::string crlf;
  for (const char c : sig) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // Cuts off the last byte, which is the line end of the fourth line.
  std::string unterminated = sig.substr(0, sig.size() - 1);
  for (const std::string& text : {crlf, unterminated}) {
    const auto parsed = parse_signature(text);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_TRUE(verify(key(*release), *parsed, kData));
  }
}

TEST_F(Minisign, RefusesMalformedFiles) {
  const std::string pub = testing::slurp(release->public_file);
  // The second line of the file: 56 base64 characters stand for 42 bytes, which are 2 of
  // algorithm, 8 of key id and 32 of key.
  const std::string key_line = pub.substr(pub.find('\n') + 1, 56);
  Bytes raw_key;
  ASSERT_TRUE(base64_decode(key_line, raw_key));
  const auto key_file = [](const std::string& line) { return "untrusted comment: k\n" + line + "\n"; };
  // Each row has one defect. "RWT*" replaces four characters with four, so the line keeps its 56
  // characters and only the '*' is wrong; 41 and 43 bytes lie just beside the valid 42.
  const std::pair<const char*, std::string> keys[] = {
      {"empty", ""},
      {"no comment", key_line + "\n"},
      {"another first line", "comment: k\n" + key_line + "\n"},
      {"a third line", pub + "more\n"},
      {"not base64", key_file("RWT*" + key_line.substr(4))},
      {"too short", key_file(base64_encode(raw_key.substr(0, 41)))},
      {"too long", key_file(base64_encode(raw_key + "x"))},
      {"another algorithm", key_file(base64_encode("ED" + raw_key.substr(2)))},
  };
  for (const auto& [what, text] : keys) EXPECT_FALSE(parse_public_key(text)) << what;
  // The counterpart to the rows above: a file built by key_file with the untouched line parses, so
  // the helper's own comment line is not what gets the others refused.
  EXPECT_TRUE(parse_public_key(key_file(key_line)));

  const std::string sig = testing::sign(*release, kData);
  std::vector<std::string> lines;
  // Splits the text into lines without their line ends. The signature ends with a line end, so the
  // last step leaves start equal to the size.
  for (std::size_t start = 0; start < sig.size();) {
    const std::size_t end = sig.find('\n', start);
    lines.push_back(sig.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 4u);
  Bytes raw_sig;
  ASSERT_TRUE(base64_decode(lines[1], raw_sig));
  // Keeps the first line and takes the other three: l1 is lines[1], l3 and l4 are the third and
  // fourth lines.
  const auto sig_file = [&](const std::string& l1, const std::string& l3, const std::string& l4) {
    return lines[0] + "\n" + l1 + "\n" + l3 + "\n" + l4 + "\n";
  };
  // The decoded signature line has 74 bytes: 2 of algorithm, 8 of key id and 64 of signature, so
  // 73 is one short. The 40 characters kept of the global signature are still valid base64, but
  // give 30 bytes instead of 64.
  const std::pair<const char*, std::string> signatures[] = {
      {"empty", ""},
      {"three lines", lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n"},
      {"no trusted comment", sig_file(lines[1], "comment: x", lines[3])},
      {"an unknown algorithm", sig_file(base64_encode("Xd" + raw_sig.substr(2)), lines[2], lines[3])},
      {"a short signature", sig_file(base64_encode(raw_sig.substr(0, 73)), lines[2], lines[3])},
      {"a short global signature", sig_file(lines[1], lines[2], lines[3].substr(0, 40))},
      {"a global signature that is not base64", sig_file(lines[1], lines[2], "!" + lines[3])},
  };
  for (const auto& [what, text] : signatures) EXPECT_FALSE(parse_signature(text)) << what;
}

}  // namespace
}  // namespace zpk::update::minisign
