#include "snapshot/atomic_file.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/hash.h"
#include "support/file_contents.h"
#include "support/must.h"
#include "support/run_coroutine.h"
#include "support/temp_folder.h"

extern char** environ;

namespace zpk::snapshot {
namespace {

namespace fs = std::filesystem;
using testing::run_coroutine;
using testing::names_in;
using testing::slurp;
using testing::TempFolder;

struct AtomicFile : ::testing::Test {
  TempFolder tmp;
  asio::thread_pool pool{2};

  Result<void> write(const fs::path& target, BytesView bytes, const FileOps& ops = real_file_ops()) {
    return run_coroutine(write_atomic(pool, target, bytes, ops));
  }
  Result<std::string> verified(const fs::path& target, BytesView bytes,
                               const FileOps& ops = real_file_ops()) {
    return run_coroutine(write_verified(pool, target, bytes, ops));
  }
};

TEST_F(AtomicFile, CreatesTheFolderChainAndReplacesTheWholeFile) {
  const fs::path target = tmp / "a" / "b" / "c" / "meta.json";
  MUST(write(target, "a longer first version"));
  EXPECT_EQ(slurp(target), "a longer first version");
  MUST(write(target, "short"));
  EXPECT_EQ(slurp(target), "short");
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"meta.json"});
}

TEST_F(AtomicFile, AZeroLengthFileIsWrittenAndVerifiedLikeAnyOther) {
  const fs::path target = tmp / "empty.json";
  std::ofstream(target) << "old content";
  EXPECT_EQ(MUST(verified(target, "")), sha256_hex(""));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(fs::file_size(target), 0u);
}

TEST_F(AtomicFile, WriteVerifiedReturnsTheHashOfTheBytes) {
  const Bytes bytes("bplist00\0\x01\xff", 11);
  EXPECT_EQ(MUST(verified(tmp / "iconstate.raw.plist", bytes)), sha256_hex(bytes));
  EXPECT_EQ(slurp(tmp / "iconstate.raw.plist"), bytes);
}

TEST_F(AtomicFile, StepFailuresNameTheStepAndLeaveTheTargetAlone) {
  // A parent that is a plain file cannot become a folder.
  std::ofstream(tmp / "plain") << "x";
  EXPECT_EQ(write(tmp / "plain" / "meta.json", "{}").error(),
            AppError("SNAPSHOT_FAILED", "Could not create the local data folder"));

  // The temporary file cannot be created: a folder stands in its place.
  std::ofstream(tmp / "meta.json") << "old";
  fs::create_directory(tmp / "meta.json.tmp");
  EXPECT_EQ(write(tmp / "meta.json", "new").error(),
            AppError("SNAPSHOT_FAILED", "Could not write a local file"));
  EXPECT_EQ(slurp(tmp / "meta.json"), "old");
}

TEST_F(AtomicFile, ALeftOverTemporaryFileIsReplaced) {
  std::ofstream(tmp / "meta.json.tmp") << "a much longer leftover from a failed write";
  MUST(write(tmp / "meta.json", "{}"));
  EXPECT_EQ(slurp(tmp / "meta.json"), "{}");
  EXPECT_EQ(names_in(tmp.path), std::vector<std::string>{"meta.json"});
}

TEST_F(AtomicFile, NothingPlantedUnderTheTemporaryNameIsWrittenThrough) {
  const struct {
    const char* what;
    void (*plant)(const fs::path& victim, const fs::path& tmp_file);
  } cases[] = {
      {"a symbolic link to a file outside",
       [](const fs::path& victim, const fs::path& t) { fs::create_symlink(victim, t); }},
      {"a symbolic link to a file not there yet",
       [](const fs::path& victim, const fs::path& t) {
         fs::create_symlink(victim.parent_path() / "new", t);
       }},
      {"a second name of a file outside",
       [](const fs::path& victim, const fs::path& t) { fs::create_hard_link(victim, t); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TempFolder area;
    const fs::path data = area / "data";
    const fs::path outside = area / "outside";
    fs::create_directories(data);
    fs::create_directories(outside);
    std::ofstream(outside / "victim") << "precious";
    const fs::path target = data / "meta.json";
    c.plant(outside / "victim", temporary_path(target));

    MUST(write(target, "new"));
    EXPECT_EQ(slurp(outside / "victim"), "precious");
    EXPECT_EQ(names_in(outside), std::vector<std::string>{"victim"});
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(slurp(target), "new");
    EXPECT_EQ(names_in(data), std::vector<std::string>{"meta.json"});
  }
}

TEST_F(AtomicFile, RefusedRenamesAreRetriedOnlyForPermissionDenied) {
  using std::chrono::milliseconds;
  std::vector<milliseconds> all_waits;
  for (int n = 1; n <= 19; ++n) all_waits.push_back(milliseconds(100 * n));
  const struct {
    const char* what;
    int refusals;  // renames that fail before the real one runs; 99 = always
    std::errc error;
    std::vector<milliseconds> waits;
    int attempts;
    bool ok;
  } cases[] = {
      {"refused three times", 3, std::errc::permission_denied,
       {milliseconds(100), milliseconds(200), milliseconds(300)}, 4, true},
      {"always refused", 99, std::errc::operation_not_permitted, all_waits, 20, false},
      {"another failure", 99, std::errc::cross_device_link, {}, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = tmp / "meta.json";
    std::ofstream(target) << "old";
    int attempts = 0;
    std::vector<milliseconds> waits;
    FileOps ops = real_file_ops();
    ops.rename = [&](const fs::path& from, const fs::path& to) -> posix::SysResult<void> {
      if (attempts++ < c.refusals) return std::unexpected(std::make_error_code(c.error));
      return posix::rename(from, to);
    };
    ops.sleep = [&waits](milliseconds wait) -> asio::awaitable<void> {
      waits.push_back(wait);
      co_return;
    };
    const auto r = write(target, "new", ops);
    EXPECT_EQ(r.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(r.error(), AppError("SNAPSHOT_FAILED",
                                    "meta.json is in use by another program; try again"));
    }
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(waits, c.waits);
    EXPECT_EQ(slurp(target), c.ok ? "new" : "old");
    EXPECT_FALSE(fs::exists(tmp / "meta.json.tmp")) << "the temporary file is gone";
  }
}

TEST_F(AtomicFile, TheWaitBetweenAttemptsIsARealTimerByDefault) {
  int attempts = 0;
  FileOps ops = real_file_ops();
  ops.rename = [&](const fs::path& from, const fs::path& to) -> posix::SysResult<void> {
    if (attempts++ == 0) return std::unexpected(std::make_error_code(std::errc::permission_denied));
    return posix::rename(from, to);
  };
  const auto start = std::chrono::steady_clock::now();
  MUST(write(tmp / "icon.png", "png", ops));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(attempts, 2);
}

TEST_F(AtomicFile, TheReadBackMustMatch) {
  const struct {
    const char* what;
    posix::SysResult<Bytes> read;
    const char* message;
  } cases[] = {
      {"changed after the rename", Bytes("someone else's bytes"),
       "A saved file did not read back correctly"},
      {"unreadable", std::unexpected(std::make_error_code(std::errc::io_error)),
       "Could not read back a saved file"},
  };
  for (const auto& c : cases) {
    FileOps ops = real_file_ops();
    ops.read_all = [&](const fs::path&) { return c.read; };
    EXPECT_EQ(verified(tmp / "inventory.json", "{}", ops).error(),
              AppError("SNAPSHOT_FAILED", c.message))
        << c.what;
  }
}

// A child process overwrites one file again and again, alternating two contents of different
// lengths; it is killed at a random moment. The file must hold one content or the other whole.
TEST(AtomicFileCrash, AKilledWriterLeavesTheOldOrTheNewContentNeverAMix) {
  TempFolder tmp;
  const fs::path target = tmp / "meta.json";
  const std::string first(256 * 1024, 'a');
  const std::string second(300 * 1024, 'b');
  std::ofstream(target, std::ios::binary) << first;
  std::mt19937 random(20260102);
  int saw_second = 0;
  for (int round = 0; round < 12; ++round) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    const std::string target_text = target.string();
    char* argv[] = {const_cast<char*>(ZPK_ATOMIC_WRITE_CHILD), const_cast<char*>(target_text.c_str()),
                    nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, ZPK_ATOMIC_WRITE_CHILD, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    // Wait (generously) until the child has completed its first write, then let it run on.
    pollfd ready{pipe_fds[0], POLLIN, 0};
    EXPECT_EQ(::poll(&ready, 1, 60000), 1);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(pipe_fds[0]);
    EXPECT_TRUE(WIFSIGNALED(status));
    const std::string now = slurp(target);
    EXPECT_TRUE(now == first || now == second) << "round " << round << ": " << now.size() << " bytes";
    saw_second += now == second;
  }
  EXPECT_GT(saw_second, 0) << "the child never completed a write";
}

}  // namespace
}  // namespace zpk::snapshot
