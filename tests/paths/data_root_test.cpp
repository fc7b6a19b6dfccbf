/*
 * Checks which folder the program takes for its data. A set environment variable is answered as it
 * stands; otherwise the answer is a folder under the application support folder, and one with the
 * former name is renamed to the current name where that works. The rename rules are tested through
 * default_data_folder, which is given its parent folder and so can run many times in one process.
 * data_root keeps its default once computed, so that part runs in a child process.
 */
#include "paths/data_root.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/must.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace zpk::paths {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempFolder;

// The temporary stream closes at the end of the statement, so the file is on disk when this
// returns.
void touch(const fs::path& p) { std::ofstream(p) << "x"; }

TEST(DataRoot, TheVariableIsReturnedUnchangedAndReadOnEveryCall) {
  TempFolder tmp;
  ScopedEnv xdg("XDG_DATA_HOME", tmp.path.string());
  // A former folder with no current one beside it is just what computing the default would rename,
  // so the last two checks would notice.
  fs::create_directory(tmp / "TessellaLab");
  ScopedEnv var(kDataDirVariable, "relative/data");
  EXPECT_EQ(MUST(data_root()), fs::path("relative/data"));
  // A different value on the second call would expose an answer kept from the first.
  var.set("/elsewhere");
  EXPECT_EQ(MUST(data_root()), fs::path("/elsewhere"));
  // With the variable set, the default is never computed, so nothing is moved.
  EXPECT_TRUE(fs::is_directory(tmp / "TessellaLab"));
  EXPECT_FALSE(fs::exists(tmp / "Cobbleton"));
}

TEST(DataRoot, ApplicationSupportFollowsXdgDataHomeOrTheHomeFolder) {
  struct Case {
    // No value means the variable is unset, as opposed to set but empty; both fall back to HOME.
    std::optional<std::string> xdg;
    std::string expected;
  };
  const Case cases[] = {
      {"/xdg/data", "/xdg/data"},
      {std::nullopt, "/home/someone/.local/share"},
      {"", "/home/someone/.local/share"},
      {"relative/data", "/home/someone/.local/share"},  // a relative value is ignored
  };
  ScopedEnv home("HOME", "/home/someone");
  for (const Case& c : cases) {
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    EXPECT_EQ(MUST(application_support_folder()), fs::path(c.expected)) << c.xdg.value_or("unset");
  }
}

TEST(DataRoot, TheFormerFolderMovesOnlyWhenItIsTheOnlyOne) {
  enum class Entry { None, Folder, File, DanglingLink };
  struct Case {
    const char* what;
    Entry current, former;
    const char* answer;       // the folder name data_root settles on
    bool former_left;         // TessellaLab still there afterwards
  };
  const Case cases[] = {
      {"neither exists", Entry::None, Entry::None, "Cobbleton", false},
      {"only the former folder", Entry::None, Entry::Folder, "Cobbleton", false},
      {"the former is a plain file", Entry::None, Entry::File, "Cobbleton", true},
      {"both folders", Entry::Folder, Entry::Folder, "Cobbleton", true},
      {"the current name is a plain file", Entry::File, Entry::Folder, "Cobbleton", true},
      // A folder cannot be renamed over a non-folder: the move fails and the former serves.
      {"the move fails", Entry::DanglingLink, Entry::Folder, "TessellaLab", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder support;
    const auto make = [&](Entry e, const fs::path& p) {
      switch (e) {
        case Entry::None: break;
        case Entry::Folder:
          fs::create_directory(p);
          // The file inside tells a moved folder from a newly made empty one.
          touch(p / "marker");
          break;
        case Entry::File: touch(p); break;
        // The target is never created: a check that follows the link finds nothing, yet the name
        // is taken when the rename reaches it.
        case Entry::DanglingLink: fs::create_symlink(support / "nowhere", p); break;
      }
    };
    make(c.current, support / "Cobbleton");
    make(c.former, support / "TessellaLab");
    EXPECT_EQ(default_data_folder(support.path), support / c.answer);
    EXPECT_EQ(fs::exists(fs::symlink_status(support / "TessellaLab")), c.former_left);
    if (c.former == Entry::Folder && !c.former_left) {
      EXPECT_TRUE(fs::exists(support / "Cobbleton" / "marker")) << "the contents moved along";
    }
    // A later process finds the moved folder and changes nothing.
    EXPECT_EQ(default_data_folder(support.path), support / c.answer);
  }
}

// Runs in a fresh child process, where the default has not been computed yet. Returns the
// number of failed checks as the exit status.
int default_is_computed_once() {
  TempFolder support;
  ScopedEnv xdg("XDG_DATA_HOME", support.path.string());
  ScopedEnv empty(kDataDirVariable, "");  // empty counts as unset
  fs::create_directory(support / "TessellaLab");
  int failures = 0;
  const auto check = [&](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "failed: %s\n", what);
      ++failures;
    }
  };
  const auto first = data_root();
  check(first && *first == support / "Cobbleton", "first call answers the new folder");
  check(fs::is_directory(support / "Cobbleton") && !fs::exists(support / "TessellaLab"),
        "the former folder was moved");
  // Whatever happens on disk later, the process keeps its answer and moves nothing again.
  fs::rename(support / "Cobbleton", support / "TessellaLab");
  // Computing the default again would move the folder back and give this same path, so only the
  // check for TessellaLab below proves that the answer was kept.
  const auto second = data_root();
  check(second && *second == support / "Cobbleton", "second call answers the same folder");
  check(fs::is_directory(support / "TessellaLab"), "no second move");
  return failures;
}

TEST(DataRootDeathTest, TheDefaultIsComputedOncePerProcess) {
  // This style starts the test program anew for the child, which therefore inherits no default
  // computed by earlier tests, as a plain fork would.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The function returns before std::exit runs, so its local objects are destroyed; std::exit
  // itself would not unwind them.
  EXPECT_EXIT(std::exit(default_is_computed_once()), ::testing::ExitedWithCode(0), "");
}

TEST(ValidDeviceRef, AcceptsOnlyDevAndTwelveLowerCaseHexDigits) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"dev-0123456789ab", true},  {"dev-abcdefabcdef", true}, {"dev-0123456789AB", false},
      {"dev-0123456789a", false},  {"dev-0123456789abc", false}, {"DEV-0123456789ab", false},
      {"ref-0123456789ab", false}, {"dev-0123456789ag", false}, {"dev-../../etc/pa", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const auto r = valid_device_ref(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << c.text;
    if (!r) {
      EXPECT_EQ(r.error(), AppError("CONFLICT", "Invalid device reference"));
    }
  }
}

}  // namespace
}  // namespace zpk::paths
