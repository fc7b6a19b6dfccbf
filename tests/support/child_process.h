// Test helpers: child processes. A python3 peer that a test starts with an argument list, waits
// for until it has written its ready file, and stops with SIGTERM; and a program run to its end.
//
//   pid_t pid = spawn_python3({script, "--dir", dir});
//   if (wait_for_ready_file(pid, dir / "ready.json") != ReadyWait::Ready) ...
//   stop_child(pid);
//
//   const Json info = start_python_peer(pid, {script, "--dir", dir}, dir / "ready.json", "peer");
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/json.h"
#include "support/file_contents.h"

extern char** environ;

namespace zpk::testing {

// Starts `args` (the program, looked up on the search path, then its arguments). With `output`,
// the child's standard output and standard error go to that file (created or truncated);
// otherwise it inherits ours. -1 when it cannot be started.
inline pid_t spawn_program(std::vector<std::string> args,
                           const std::optional<std::filesystem::path>& output = std::nullopt) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = 0;
  if (output) {
    const std::string out = output->string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
  } else {
    rc = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  }
  return rc == 0 ? pid : -1;
}

// Starts `python3 args...`, as spawn_program does.
inline pid_t spawn_python3(std::vector<std::string> args,
                           const std::optional<std::filesystem::path>& output = std::nullopt) {
  args.insert(args.begin(), "python3");
  return spawn_program(std::move(args), output);
}

// Runs `args` to its end; its exit status, or -1 when it could not be started or was killed.
inline int run_program(std::vector<std::string> args,
                       const std::optional<std::filesystem::path>& output = std::nullopt) {
  const pid_t pid = spawn_program(std::move(args), output);
  if (pid < 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

enum class ReadyWait { Ready, Exited, TimedOut };

// Polls for up to 60 s until `ready` exists while the child runs. When the child ends first it
// has been reaped and `pid` is -1; after TimedOut it still runs.
inline ReadyWait wait_for_ready_file(pid_t& pid, const std::filesystem::path& ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(ready)) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return ReadyWait::Exited;
    }
    if (std::chrono::steady_clock::now() > deadline) return ReadyWait::TimedOut;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ReadyWait::Ready;
}

// Sends SIGTERM and reaps the child; `pid` becomes -1. With `kill_after`, a child still running
// that long after the signal is killed with SIGKILL; without, the wait has no limit. Does nothing
// when `pid` is not a child's.
inline void stop_child(pid_t& pid,
                       std::optional<std::chrono::milliseconds> kill_after = std::nullopt) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  if (!kill_after) {
    ::waitpid(pid, &status, 0);
  } else {
    const auto deadline = std::chrono::steady_clock::now() + *kill_after;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  pid = -1;
}

// Starts `python3 args...` as a local peer that our HTTP clients reach directly (no proxy of the
// environment), waits for its ready file and returns the JSON it wrote there. Throws, naming the
// peer as `what`, when it cannot start; a peer that timed out is stopped first.
inline Json start_python_peer(pid_t& pid, std::vector<std::string> args,
                              const std::filesystem::path& ready, std::string_view what) {
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  pid = spawn_python3(std::move(args));
  if (pid < 0) throw std::runtime_error("cannot start python3");
  switch (wait_for_ready_file(pid, ready)) {
    case ReadyWait::Ready: break;
    case ReadyWait::Exited: throw std::runtime_error("the " + std::string(what) + " exited at start");
    case ReadyWait::TimedOut:
      stop_child(pid);
      throw std::runtime_error("the " + std::string(what) + " did not start");
  }
  return parse_json(slurp(ready)).value_or(Json());
}

}  // namespace zpk::testing
