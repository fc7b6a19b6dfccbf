#include "update/install.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/command_line.h"
#include "support/file_contents.h"
#include "support/release_signing.h"
#include "support/temp_folder.h"

namespace zpk::update {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntry;
using testing::make_archive;
using Kind = ArchiveEntry::Kind;

const std::string kOld = "#!/bin/sh\necho old\n";
const std::string kNew = "#!/bin/sh\necho new\n";

struct ReplaceProgram : ::testing::Test {
  testing::TempFolder tmp;
  fs::path program = tmp / "bin" / "cobbleton-copy";

  void SetUp() override {
    fs::create_directory(tmp / "bin");
    testing::put(program, kOld);
    fs::permissions(program, fs::perms(0755));
  }
  std::vector<std::string> folder() { return testing::names_in(tmp / "bin"); }
};

TEST_F(ReplaceProgram, PutsTheArchivesProgramInPlaceByARename) {
  const auto r = replace_program(
      make_archive({{"./", "", Kind::Folder, 0755}, {"./cobbleton", kNew, Kind::File, 0600},
                    {"./README", "notes"}}),
      program);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(testing::slurp(program), kNew);
  EXPECT_EQ(fs::status(program).permissions(), fs::perms(0755));
  // The unpacking folder and the archive's other files are gone.
  EXPECT_EQ(folder(), std::vector<std::string>{"cobbleton-copy"});
}

TEST_F(ReplaceProgram, LeavesTheProgramAsItWasOnEveryFailure) {
  const std::pair<const char*, Bytes> archives[] = {
      {"no program", make_archive({{"other", kNew}})},
      {"the program deeper down", make_archive({{"bin/cobbleton", kNew}})},
      {"the program as a folder", make_archive({{"cobbleton", "", Kind::Folder, 0755}})},
      {"the program as a link", make_archive({{"real", kNew}, {"cobbleton", "real", Kind::Symlink}})},
      {"an entry climbing out", make_archive({{"cobbleton", kNew}, {"../escape", "x"}})},
      {"no archive", "garbage"},
  };
  for (const auto& [what, archive] : archives) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(replace_program(archive, program));
    EXPECT_EQ(testing::slurp(program), kOld);
    EXPECT_EQ(folder(), std::vector<std::string>{"cobbleton-copy"});
  }
  EXPECT_FALSE(fs::exists(tmp / "escape"));
  // A folder that cannot take the unpacking folder.
  EXPECT_FALSE(replace_program(make_archive({{"cobbleton", kNew}}), tmp / "gone" / "cobbleton"));
}

// Another process holding a folder's lock, as a running installation holds its unpacking
// folder's, until it is killed.
struct LockHolder {
  pid_t pid = -1;
  bool holds = false;

  explicit LockHolder(const fs::path& folder) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
      const char held = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 1 : 0;
      (void)::write(ready[1], &held, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char held = 0;
    holds = pid > 0 && ::read(ready[0], &held, 1) == 1 && held == 1;
    ::close(ready[0]);
  }
  ~LockHolder() { kill(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  void kill() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

TEST_F(ReplaceProgram, RemovesTheUnpackingFoldersOfInstallationsThatNeverEnded) {
  const fs::path bin = tmp / "bin";
  // The folder of a killed installation, with part of an archive in it.
  const std::string killed = ".cobbleton-update-a1B2c3";
  fs::create_directories(bin / killed / "lib");
  testing::put(bin / killed / "lib" / "data", "half unpacked");
  // The folder of an installation that another copy of the program is running.
  const std::string running = ".cobbleton-update-d4E5f6";
  fs::create_directory(bin / running);
  LockHolder installer(bin / running);
  ASSERT_TRUE(installer.holds);
  // A link of such a name is no folder of ours: neither it nor what it leads to is removed.
  const std::string link = ".cobbleton-update-g7H8i9";
  fs::create_directory(tmp / "elsewhere");
  testing::put(tmp / "elsewhere" / "keep", "x");
  fs::create_directory_symlink(tmp / "elsewhere", bin / link);

  ASSERT_TRUE(replace_program(make_archive({{"cobbleton", kNew}}), program));
  EXPECT_EQ(testing::slurp(program), kNew);
  EXPECT_EQ(folder(), (std::vector<std::string>{running, link, "cobbleton-copy"}));
  EXPECT_EQ(testing::slurp(tmp / "elsewhere" / "keep"), "x");

  // Killed, the other installation leaves its folder to the next one.
  installer.kill();
  ASSERT_TRUE(replace_program(make_archive({{"cobbleton", kOld}}), program));
  EXPECT_EQ(testing::slurp(program), kOld);
  EXPECT_EQ(folder(), (std::vector<std::string>{link, "cobbleton-copy"}));
  EXPECT_EQ(testing::slurp(tmp / "elsewhere" / "keep"), "x");
}

TEST(RunningProgram, IsThisTestsOwnFile) {
  const auto program = running_program();
  ASSERT_TRUE(program) << program.error();
  EXPECT_TRUE(program->is_absolute());
  EXPECT_TRUE(fs::equivalent(*program, "/proc/self/exe"));
}

// The restart replaces a forked copy of this test with a script that reports its arguments and
// its blocked signals; the copy blocks every signal first, as the runtime's threads do.
TEST(RestartProgram, StartsTheProgramWithOurArgumentsAndNoSignalBlocked) {
  testing::TempFolder tmp;
  const fs::path script = tmp / "new-program";
  const fs::path report = tmp / "report";
  testing::put(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                           report.string() + ".partial'\ngrep '^SigBlk' /proc/self/status >> '" + report.string() +
                           ".partial'\nmv '" + report.string() + ".partial' '" + report.string() +
                           "'\n");
  fs::permissions(script, fs::perms(0755));

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, nullptr);
    (void)restart_program(script);
    ::_exit(42);  // only when the restart failed
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  std::stringstream expected;
  const auto args = own_command_line();
  for (std::size_t i = 1; i < args.size(); ++i) expected << args[i] << '\n';
  expected << "SigBlk:\t0000000000000000\n";
  EXPECT_EQ(testing::slurp(report), expected.str());
}

TEST(RestartProgram, ReportsAProgramThatCannotStart) {
  testing::TempFolder tmp;
  testing::put(tmp / "not-executable", "data");
  for (const fs::path& p : {tmp / "missing", tmp / "not-executable"}) {
    EXPECT_TRUE(restart_program(p).starts_with("the new program cannot be started: ")) << p;
  }
}

}  // namespace
}  // namespace zpk::update
