/*
 * Files must be replaced whole or left as they were, and these tests check that for one file
 * (write_atomic, write_verified) and for many (write_atomic_all). The content goes to a temporary
 * file beside the target, which is then renamed over it. FileOps holds the single steps as
 * replaceable functions: a test starts from real_file_ops(), swaps some steps for lambdas that
 * record, refuse or change an answer, and then looks at the error and at what is left on disk. The
 * crash test at the end kills a real writing process instead.
 */
#include "snapshot/atomic_file.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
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

// POSIX leaves the declaration of environ to the program. The crash test passes it to posix_spawn
// so that the child gets this process's environment.
extern char** environ;

namespace zpk::snapshot {
namespace {

namespace fs = std::filesystem;
using testing::run_coroutine;
using testing::names_in;
using testing::put;
using testing::slurp;
using testing::TempFolder;

struct AtomicFile : ::testing::Test {
  TempFolder tmp;
  // Declared after tmp and so destroyed before it: the pool's destructor joins its threads while
  // tmp still exists.
  asio::thread_pool pool{2};

  // Runs the coroutine to its result, so tests can call it like a plain function. The default ops
  // is a temporary that lives until the caller's full expression ends, by which time the coroutine
  // is done.
  Result<void> write(const fs::path& target, BytesView bytes, const FileOps& ops = real_file_ops()) {
    return run_coroutine(write_atomic(pool, target, bytes, ops));
  }
  // On success the result is the SHA-256 of the bytes as hex text, which the tests compare with
  // sha256_hex.
  Result<std::string> verified(const fs::path& target, BytesView bytes,
                               const FileOps& ops = real_file_ops()) {
    return run_coroutine(write_verified(pool, target, bytes, ops));
  }
};

TEST_F(AtomicFile, CreatesTheFolderChainAndReplacesTheWholeFile) {
  const fs::path target = tmp / "a" / "b" / "c" / "meta.json";
  MUST(write(target, "a longer first version"));
  EXPECT_EQ(slurp(target), "a longer first version");
  // Shorter than the first version, so writing over the old bytes without cutting the file would
  // leave a tail behind.
  MUST(write(target, "short"));
  EXPECT_EQ(slurp(target), "short");
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"meta.json"});
}

TEST_F(AtomicFile, AZeroLengthFileIsWrittenAndVerifiedLikeAnyOther) {
  const fs::path target = tmp / "empty.json";
  // With old content in place, a write that skipped empty input would be noticed.
  std::ofstream(target) << "old content";
  EXPECT_EQ(MUST(verified(target, "")), sha256_hex(""));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(fs::file_size(target), 0u);
}

TEST_F(AtomicFile, WriteVerifiedReturnsTheHashOfTheBytes) {
  // The length is given because a C string would end at the zero byte: 8 characters of text and 3
  // raw bytes make 11.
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
  // Unlike a withdrawn permission, a folder in the way stops the write for root as well.
  fs::create_directory(tmp / "meta.json.tmp");
  EXPECT_EQ(write(tmp / "meta.json", "new").error(),
            AppError("SNAPSHOT_FAILED", "Could not write a local file"));
  EXPECT_EQ(slurp(tmp / "meta.json"), "old");
}

TEST_F(AtomicFile, ALeftOverTemporaryFileIsReplaced) {
  // Longer than the new content, so reusing the file without emptying it would show in the result.
  std::ofstream(tmp / "meta.json.tmp") << "a much longer leftover from a failed write";
  MUST(write(tmp / "meta.json", "{}"));
  EXPECT_EQ(slurp(tmp / "meta.json"), "{}");
  EXPECT_EQ(names_in(tmp.path), std::vector<std::string>{"meta.json"});
}

TEST_F(AtomicFile, NothingPlantedUnderTheTemporaryNameIsWrittenThrough) {
  const struct {
    const char* what;
    // Puts an entry under the temporary name that leads to the victim or into its folder. Opening
    // that name for plain writing would follow a symbolic link, or change the data a hard link
    // shares with the victim.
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
    // Made anew for each case, since the same names are planted and written each time.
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
    // Writing through the link to a missing file would show here as a second name, "new".
    EXPECT_EQ(names_in(outside), std::vector<std::string>{"victim"});
    // Renaming the planted link itself into place would leave the target a link.
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(slurp(target), "new");
    EXPECT_EQ(names_in(data), std::vector<std::string>{"meta.json"});
  }
}

TEST_F(AtomicFile, RefusedRenamesAreRetriedOnlyForPermissionDenied) {
  using std::chrono::milliseconds;
  // The wait grows by 100 ms after each refusal: 100, 200, up to 1900. That makes 19 waits between
  // 20 attempts, 19 seconds in total.
  std::vector<milliseconds> all_waits;
  for (int n = 1; n <= 19; ++n) all_waits.push_back(milliseconds(100 * n));
  // Both permission errors lead to retries, while another error ends the write at the first
  // attempt. The message is the same either way, so the attempts and waits are what tell them
  // apart.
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
    // Counts refused and real calls alike: with 3 refusals, calls 1 to 3 fail and the fourth
    // renames, which makes 4 attempts.
    ops.rename = [&](const fs::path& from, const fs::path& to) -> posix::SysResult<void> {
      if (attempts++ < c.refusals) return std::unexpected(std::make_error_code(c.error));
      return posix::rename(from, to);
    };
    // Notes the wait and returns at once, so the case that is always refused does not take its 19
    // seconds. A lambda coroutine reads its captures through the lambda object, which ops keeps
    // alive until write has returned.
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
  // ops.sleep was left as it is, so one refusal must cost at least the first wait of 100 ms.
  // steady_clock is not moved by changes to the system time.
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
    // The write and the rename are real; just the answer of the read back is replaced. Different
    // bytes and a failed read share a code but not a message.
    ops.read_all = [&](const fs::path&) { return c.read; };
    EXPECT_EQ(verified(tmp / "inventory.json", "{}", ops).error(),
              AppError("SNAPSHOT_FAILED", c.message))
        << c.what;
  }
}

// Many files at once: write_atomic_all.
struct AtomicFiles : AtomicFile {
  // Files f0.png, f1.png, ... in `folder`, holding "content 0", "content 1", ...
  struct Set {
    // The two lists run in parallel: the content at an index belongs to the target at the same
    // index. A test that changes one list must keep the other in step.
    std::vector<fs::path> targets;
    std::vector<std::string> contents;
    std::vector<FileWrite> writes() const {
      std::vector<FileWrite> out;
      for (std::size_t i = 0; i < targets.size(); ++i) out.push_back({targets[i], contents[i]});
      return out;
    }
  };
  // Builds names and contents only. Nothing is made on disk, so creating the folder is left to the
  // write or to the test.
  static Set files(const fs::path& folder, std::size_t n) {
    Set s;
    for (std::size_t i = 0; i < n; ++i) {
      s.targets.push_back(folder / ("f" + std::to_string(i) + ".png"));
      s.contents.push_back("content " + std::to_string(i));
    }
    return s;
  }
  Result<void> write_all(const Set& set, const FileOps& ops = real_file_ops()) {
    const auto writes = set.writes();
    return run_coroutine(write_atomic_all(pool, writes, ops));
  }
};

TEST_F(AtomicFiles, EveryFileIsOnDiskBeforeItIsRenamedAndEachFolderSyncedOnceAtTheEnd) {
  // Three batches, in two folders.
  Set set = files(tmp / "icons", 100);
  const Set more = files(tmp / "other", 50);
  set.targets.insert(set.targets.end(), more.targets.begin(), more.targets.end());
  set.contents.insert(set.contents.end(), more.contents.begin(), more.contents.end());

  // The replaced steps below and the checks after the write share these records. A path enters
  // open when its temporary file is written and moves to synced at the next sync. Nothing is
  // locked, so this relies on the steps running one after another.
  std::vector<std::string> events;
  std::map<int, fs::path> open;  // descriptor -> temporary file
  std::set<fs::path> synced;
  std::size_t most_open = 0;
  FileOps ops = real_file_ops();
  // real is a copy of the step taken before the assignment replaces it, so calling it does not
  // lead back into this lambda.
  ops.write_unsynced = [&, real = ops.write_unsynced](const fs::path& path, BytesView bytes,
                                                      bool replace) {
    auto fd = real(path, bytes, replace);
    if (fd) open[fd->fd] = path;
    most_open = std::max(most_open, open.size());
    return fd;
  };
  ops.sync_together = [&, real = ops.sync_together](std::span<const posix::Fd> fds) {
    // at() throws for a descriptor that write_unsynced did not hand out, so a sync of an unknown
    // file cannot pass unnoticed.
    for (const posix::Fd& fd : fds) synced.insert(open.at(fd.fd));
    // Descriptor numbers are used again once closed. Entries kept from this batch would mix with
    // the next one's and also make most_open too large.
    open.clear();
    events.push_back("sync " + std::to_string(fds.size()));
    return real(fds);
  };
  ops.rename = [&](const fs::path& from, const fs::path& to) {
    // from is the temporary path, the same name that was recorded at the sync.
    EXPECT_TRUE(synced.contains(from)) << from << " renamed before it was synced";
    events.push_back("rename " + to.filename().string());
    return posix::rename(from, to);
  };
  ops.sync_folder = [&](const fs::path& folder) {
    events.push_back("folder " + folder.filename().string());
    return posix::sync_folder(folder);
  };
  MUST(write_all(set, ops));

  for (std::size_t i = 0; i < set.targets.size(); ++i) {
    EXPECT_EQ(slurp(set.targets[i]), set.contents[i]);
  }
  EXPECT_EQ(names_in(tmp / "icons").size(), 100u) << "no temporary file stays";
  EXPECT_EQ(names_in(tmp / "other").size(), 50u);
  // Holding more files open than a batch would use up descriptors; a smaller peak would mean that
  // no batch was ever full.
  EXPECT_EQ(most_open, kFilesPerBatch);
  // The renames in order, each batch's after its sync; the folders last.
  std::vector<std::string> renames;
  for (const std::string& e : events) {
    if (e.starts_with("rename ")) renames.push_back(e.substr(7));
  }
  std::vector<std::string> expected;
  // File names alone are compared, so the expected list runs from f0.png to f99.png and then again
  // from f0.png to f49.png.
  for (const fs::path& t : set.targets) expected.push_back(t.filename());
  EXPECT_EQ(renames, expected);
  // 150 files make three batches as long as kFilesPerBatch lies between 50 and 74: 49 would need
  // four, 75 just two. A change of that constant may have to be followed here.
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const std::string& e) { return e.starts_with("sync "); }),
            3);
  // A rename is secured by syncing the folder that holds the name, so a folder synced before its
  // last rename would not cover it.
  EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()),
            (std::vector<std::string>{"folder icons", "folder other"}));
}

TEST_F(AtomicFiles, TheSameTargetTwiceKeepsTheLaterAndALeftOverIsReplaced) {
  Set set = files(tmp / "icons", 6);
  // Index 4 now names f1.png too: f4.png is never made, and "content 4" must win over "content 1"
  // because it comes later.
  set.targets[4] = set.targets[1];
  fs::create_directories(tmp / "icons");
  put(tmp / "icons" / "f2.png.tmp", "left over by an earlier failed write");
  MUST(write_all(set));
  EXPECT_EQ(slurp(tmp / "icons" / "f1.png"), "content 4");
  EXPECT_EQ(slurp(tmp / "icons" / "f2.png"), "content 2");
  EXPECT_EQ(names_in(tmp / "icons"),
            (std::vector<std::string>{"f0.png", "f1.png", "f2.png", "f3.png", "f5.png"}));
}

// Each step failing for the third of five files: what write_atomic one after the other would
// leave, the first two files written, the last two never (an old fourth file stays as it was).
TEST_F(AtomicFiles, TheFirstFailureEndsTheWriteAsWriteAtomicWould) {
  // std::unexpected converts to the result type of whichever step returns it, so one helper serves
  // steps with different values.
  const auto refused = [] { return std::unexpected(std::make_error_code(std::errc::io_error)); };
  const struct {
    const char* what;
    // Makes one step fail for the file at index 2. The lambdas it stores refer to the set, which
    // is declared before ops in the loop and so outlives it.
    std::function<void(FileOps&, const Set&)> break_it;
    const char* message;
    bool tmp_stays;  // the failing file's temporary file, as write_atomic leaves it
  } cases[] = {
      {"its folder",
       [](FileOps& ops, const Set& set) {
         ops.create_folders = [&set, real = ops.create_folders](
                                  const fs::path& p) -> posix::SysResult<void> {
           // The third file alone lies in this folder, so the others are not touched by the
           // refusal.
           if (p == set.targets[2].parent_path()) {
             return std::unexpected(std::make_error_code(std::errc::io_error));
           }
           return real(p);
         };
       },
       "Could not create the local data folder", false},
      {"its temporary file",
       [refused](FileOps& ops, const Set& set) {
         ops.write_unsynced = [&set, refused, real = ops.write_unsynced](
                                  const fs::path& p, BytesView b,
                                  bool replace) -> posix::SysResult<posix::Fd> {
           if (p == temporary_path(set.targets[2])) return refused();
           return real(p, b, replace);
         };
       },
       "Could not write a local file", false},
      {"its sync",
       [](FileOps& ops, const Set&) {
         ops.sync_together = [real = ops.sync_together](std::span<const posix::Fd> fds) {
           (void)real(fds);
           // The answer is the index of the descriptor whose sync failed, so 2 stands for the
           // third file, and the two before it count as synced. The index fits the file because
           // the five share one batch.
           return std::optional<std::size_t>(2);
         };
       },
       "Could not write a local file", true},
      {"its rename",
       [refused](FileOps& ops, const Set& set) {
         ops.rename = [&set, refused](const fs::path& from,
                                      const fs::path& to) -> posix::SysResult<void> {
           if (to == set.targets[2]) return refused();
           return posix::rename(from, to);
         };
       },
       "f2.png is in use by another program; try again", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = tmp / c.what;
    Set set = files(folder, 5);
    // A folder of its own lets the folder step fail for this file while its neighbours' folder
    // exists.
    set.targets[2] = folder / "third" / "f2.png";
    fs::create_directories(folder);
    put(folder / "f3.png", "old");
    FileOps ops = real_file_ops();
    c.break_it(ops, set);
    EXPECT_EQ(write_all(set, ops).error(), AppError("SNAPSHOT_FAILED", c.message));
    EXPECT_EQ(slurp(set.targets[0]), "content 0");
    EXPECT_EQ(slurp(set.targets[1]), "content 1");
    EXPECT_FALSE(fs::exists(set.targets[2]));
    // A failed sync comes after the temporary file was written and leaves it there; in the other
    // cases none may remain.
    EXPECT_EQ(fs::exists(temporary_path(set.targets[2])), c.tmp_stays);
    EXPECT_EQ(slurp(folder / "f3.png"), "old");
    std::vector<std::string> left = {"f0.png", "f1.png", "f3.png"};
    // Whether this folder exists depends on how far the write got before it failed.
    if (fs::exists(folder / "third")) left.push_back("third");
    // The full listing also shows that f4.png was never made and that no other file left a
    // temporary one.
    EXPECT_EQ(names_in(folder), left);
  }
}

TEST_F(AtomicFiles, ARenameRefusedForPermissionIsRetriedAsWriteAtomicDoes) {
  using std::chrono::milliseconds;
  const Set set = files(tmp / "icons", 4);
  int refusals = 2;
  std::vector<milliseconds> waits;
  FileOps ops = real_file_ops();
  ops.rename = [&](const fs::path& from, const fs::path& to) -> posix::SysResult<void> {
    // The target is tested first, so the counter falls for f1.png alone: its first two renames are
    // refused and the third goes through.
    if (to == set.targets[1] && refusals-- > 0) {
      return std::unexpected(std::make_error_code(std::errc::permission_denied));
    }
    return posix::rename(from, to);
  };
  ops.sleep = [&waits](milliseconds wait) -> asio::awaitable<void> {
    waits.push_back(wait);
    co_return;
  };
  MUST(write_all(set, ops));
  // The waits start at 100 ms and grow as for a single file, and the other three files add none.
  EXPECT_EQ(waits, (std::vector<milliseconds>{milliseconds(100), milliseconds(200)}));
  for (std::size_t i = 0; i < set.targets.size(); ++i) {
    EXPECT_EQ(slurp(set.targets[i]), set.contents[i]);
  }
  EXPECT_EQ(names_in(tmp / "icons").size(), 4u);
}

// A child process overwrites one file again and again, alternating two contents of different
// lengths; it is killed at a random moment. The file must hold one content or the other whole.
TEST(AtomicFileCrash, AKilledWriterLeavesTheOldOrTheNewContentNeverAMix) {
  TempFolder tmp;
  const fs::path target = tmp / "meta.json";
  // Different letters and lengths make a mix visible, since a cut or half overwritten file equals
  // neither string. Both must match what the child writes, or the comparison in the loop fails.
  const std::string first(256 * 1024, 'a');
  const std::string second(300 * 1024, 'b');
  std::ofstream(target, std::ios::binary) << first;
  // The fixed seed repeats the same delays in each run, though where a kill lands still depends on
  // scheduling.
  std::mt19937 random(20260102);
  int saw_second = 0;
  // Each round goes on from what the last one left: either content in the target, and perhaps a
  // temporary file that the next child has to replace.
  for (int round = 0; round < 12; ++round) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe, which is how it reports its
    // first write.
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
    // The parent closed its own write end above, so a child that dies early hangs up the pipe and
    // ends the wait at once instead of after 60 seconds.
    EXPECT_EQ(::poll(&ready, 1, 60000), 1);
    // A delay below 30 ms, different from round to round, moves the kill to different points of
    // the child's work.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(pipe_fds[0]);
    // A child that had ended by itself was not interrupted, and its round would prove nothing.
    EXPECT_TRUE(WIFSIGNALED(status));
    const std::string now = slurp(target);
    EXPECT_TRUE(now == first || now == second) << "round " << round << ": " << now.size() << " bytes";
    // Adds 1 when the comparison holds. Without this count, a child that never replaced the file
    // would pass, because the target would still hold first.
    saw_second += now == second;
  }
  EXPECT_GT(saw_second, 0) << "the child never completed a write";
}

}  // namespace
}  // namespace zpk::snapshot
