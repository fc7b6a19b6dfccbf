/*
 * Unpacks archives built in memory into a folder and checks both what appears there and what is
 * refused. Two tests cover the path rules on their own: how an entry's name becomes a path below
 * the root, and whether a link's target stays below it. The others run whole archives through
 * unpack_archive, with the target folder placed inside a temporary one so that a stray file can be
 * noticed beside it. Tests that unpack several archives empty the folder in between, so no case
 * sees the files of the one before.
 */
#include "update/unpack.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/file_contents.h"
#include "support/release_signing.h"
#include "support/temp_folder.h"

namespace zpk::update {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntry;
using testing::make_archive;
using Kind = ArchiveEntry::Kind;

// An empty path means the root itself, while no value means that the name is refused. A ".." part
// is refused even where it would cancel out, as in "a/../b", but names that merely contain dots,
// such as "..a", are kept.
TEST(EntryPath, MakesNamesRelativeToTheRoot) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"cobbleton", "cobbleton"},  {"./cobbleton", "cobbleton"}, {"a//b/./c/", "a/b/c"},
      {"", ""},                    {".", ""},                    {"./", ""},
      {"/cobbleton", std::nullopt}, {"//x", std::nullopt},      {"..", std::nullopt},
      {"../x", std::nullopt},      {"a/../b", std::nullopt},     {"a/..", std::nullopt},
      {"..a/b..", "..a/b.."},
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(entry_path(name), path) << '"' << name << '"';
}

// The same target can be fine or not depending on the link's depth: "../b" from "d/a" gives "b",
// but from "a" it leaves the root. Reaching the root itself is allowed, as with "d/a" and "..".
// Absolute and empty targets are refused, and so is an empty link name.
TEST(LinkStaysInside, ResolvesTheTargetFromTheLinksFolder) {
  const struct {
    const char* link;
    const char* target;
    bool inside;
  } cases[] = {
      {"a", "b", true},          {"a", "./b/../c", true},   {"d/a", "../b", true},
      {"d/e/a", "../../b", true}, {"a", ".", true},         {"d/a", "..", true},
      {"a", "..", false},        {"a", "../b", false},      {"d/a", "../../b", false},
      {"a", "b/../../c", false}, {"a", "/etc/passwd", false}, {"a", "", false},
      {"", "b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(link_stays_inside(c.link, c.target), c.inside) << c.link << " -> " << c.target;
  }
}

struct Unpack : ::testing::Test {
  testing::TempFolder tmp;
  // Must stay declared after tmp, since members are initialized in the order of declaration and
  // this one uses it.
  fs::path into = tmp / "into";
  void SetUp() override { fs::create_directory(into); }

  // What exists beside the folder: nothing may appear there.
  std::vector<std::string> beside() { return testing::names_in(tmp.path); }
};

TEST_F(Unpack, UnpacksFilesFoldersAndLinksThatStayInside) {
  // Two modes matter here. The program carries 04755, whose set-user-id bit has to go, and "lib"
  // is 0555, without write permission, although later entries must still be created in it.
  const Bytes archive = make_archive({
      {"./", "", Kind::Folder, 0755},
      {"./cobbleton", "#!/bin/sh\necho new\n", Kind::File, 04755},
      {"lib", "", Kind::Folder, 0555},
      {"lib/data.txt", "data", Kind::File, 0444},
      {"lib/current", "data.txt", Kind::Symlink},
      {"lib/up", "../cobbleton", Kind::Symlink},
      {"again.txt", "lib/data.txt", Kind::Hardlink},
      {"empty", "", Kind::File},
  });
  const auto r = unpack_archive(archive, into);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(testing::slurp(into / "cobbleton"), "#!/bin/sh\necho new\n");
  EXPECT_EQ(testing::slurp(into / "lib/data.txt"), "data");
  EXPECT_EQ(fs::read_symlink(into / "lib/current"), "data.txt");
  EXPECT_EQ(fs::read_symlink(into / "lib/up"), "../cobbleton");
  EXPECT_EQ(testing::slurp(into / "again.txt"), "data");
  // A count of 2 shows that "again.txt" and "lib/data.txt" are one file with two names and not a
  // copy.
  EXPECT_EQ(fs::hard_link_count(into / "again.txt"), 2u);
  EXPECT_TRUE(fs::is_regular_file(into / "empty"));
  struct stat st {};
  ASSERT_EQ(::stat((into / "cobbleton").c_str(), &st), 0);
  // The mask covers the set-group-id and sticky bits too.
  EXPECT_EQ(st.st_mode & 07000, 0u) << "no set-user-id bit";
  EXPECT_NE(st.st_mode & 0100, 0u) << "the owner may run it";
  ASSERT_EQ(::stat((into / "lib").c_str(), &st), 0);
  // Deleting what is in a folder needs write and search permission on it, so the owner gets them
  // although the archive said 0555.
  EXPECT_EQ(st.st_mode & 0700, 0700u) << "the folder stays removable";
  EXPECT_EQ(beside(), std::vector<std::string>{"into"});
}

TEST_F(Unpack, RefusesEntriesThatReachOutOrAreNoFiles) {
  // In the pair "here" and "out", "here/.." read by name alone is the root. But "here" is a link
  // to ".", so following it first and then going up ends one level above the root.
  const struct {
    std::vector<ArchiveEntry> entries;
    const char* error;
  } archives[] = {
      {{{"/tmp/zpk-escape", "x"}}, "an entry outside the folder: /tmp/zpk-escape"},
      {{{"../escape", "x"}}, "an entry outside the folder: ../escape"},
      {{{"lib/../../escape", "x"}}, "an entry outside the folder: lib/../../escape"},
      {{{"lib", "/etc", Kind::Symlink}}, "a link pointing outside the folder: lib"},
      {{{"lib", "../..", Kind::Symlink}}, "a link pointing outside the folder: lib"},
      {{{"a/b/lib", "../../../escape", Kind::Symlink}}, "a link pointing outside the folder: a/b/lib"},
      // Each stays inside on its own; together they lead out.
      {{{"here", ".", Kind::Symlink}, {"out", "here/..", Kind::Symlink}},
       "a link pointing outside the folder: out"},
      {{{"l", ".", Kind::Symlink}, {"l/file", "x"}}, "Cannot extract through symlink"},
      {{{"passwd", "/etc/passwd", Kind::Hardlink}}, "a hard link to outside the folder: passwd"},
      {{{"passwd", "../escape", Kind::Hardlink}}, "a hard link to outside the folder: passwd"},
      {{{"null", "", Kind::CharDevice}}, "an entry that is not a file, folder or link: null"},
      {{{"pipe", "", Kind::Fifo}}, "an entry that is not a file, folder or link: pipe"},
  };
  for (const auto& [entries, error] : archives) {
    SCOPED_TRACE(error);
    fs::remove_all(into);
    fs::create_directory(into);
    // A good entry comes first, so the refusal has to come in the middle of a run that has already
    // accepted something.
    std::vector<ArchiveEntry> all = {{"cobbleton", "#!/bin/sh\n"}};
    all.insert(all.end(), entries.begin(), entries.end());
    const auto r = unpack_archive(make_archive(all), into);
    ASSERT_FALSE(r);
    // Only the start is compared, which leaves room for details after it.
    EXPECT_TRUE(r.error().starts_with(error)) << r.error();
    EXPECT_EQ(beside(), std::vector<std::string>{"into"});
  }
  // This absolute path lies outside the fixture's folder, where beside() would not see it.
  EXPECT_FALSE(fs::exists("/tmp/zpk-escape"));
}

TEST_F(Unpack, RefusesWhatIsNoArchiveAndArchivesOverTheLimits) {
  // Three entries with 5 + 5 + 0 = 10 bytes: exactly at both limits, which is allowed. The loop
  // then lowers one limit at a time by one, so each is shown to work alone.
  const Bytes good = make_archive({{"a", "12345"}, {"b", "67890"}, {"c", ""}});
  EXPECT_TRUE(unpack_archive(good, into, {.max_entries = 3, .max_bytes = 10}));
  for (const auto& [what, limits] :
       {std::pair{"too many entries", UnpackLimits{.max_entries = 2, .max_bytes = 10}},
        std::pair{"too many bytes", UnpackLimits{.max_entries = 3, .max_bytes = 9}}}) {
    fs::remove_all(into);
    fs::create_directory(into);
    EXPECT_FALSE(unpack_archive(good, into, limits)) << what;
  }
  // The second case is a real archive cut in half, so its beginning looks right and the fault
  // shows only while reading on.
  for (const Bytes& bad : {Bytes("not an archive at all"), good.substr(0, good.size() / 2)}) {
    fs::remove_all(into);
    fs::create_directory(into);
    EXPECT_FALSE(unpack_archive(bad, into)) << bad.size() << " bytes";
  }
}

TEST_F(Unpack, ASparseFileCountsWithTheSizeItDeclares) {
  const std::string head = "#!/bin/sh\necho new\n";
  // The file declares 100 bytes, of which only the 19 of head hold text. The remaining 81 are a
  // hole and must read back as zero bytes.
  const Bytes small = testing::make_sparse_archive("cobbleton", head, 100);
  ASSERT_TRUE(unpack_archive(small, into, {.max_entries = 1, .max_bytes = 100}));
  EXPECT_EQ(testing::slurp(into / "cobbleton"), head + std::string(100 - head.size(), '\0'));

  // The cast comes before the shift because 3 << 30 is 3221225472, too large for a 32-bit int.
  const std::uint64_t three_gib = std::uint64_t{3} << 30;
  const struct {
    const char* what;
    Bytes archive;
    UnpackLimits limits;
  } cases[] = {
      {"one byte over a small limit", small, {.max_entries = 1, .max_bytes = 99}},
      {"3 GiB under the default limit", testing::make_sparse_archive("cobbleton", head, three_gib),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(into);
    fs::create_directory(into);
    const auto r = unpack_archive(c.archive, into, c.limits);
    EXPECT_EQ(r ? "unpacked" : r.error(), "the archive unpacks to too many bytes");
    // The declared size has to be checked before the file is created; stopping once the limit is
    // passed would leave a partial file here.
    EXPECT_TRUE(testing::names_in(into).empty()) << "nothing is written";
  }
}

}  // namespace
}  // namespace zpk::update
