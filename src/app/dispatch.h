// The command table and its dispatcher.
//
// Every invocation from the page names a command and carries one JSON object of camelCase
// arguments. The dispatcher finds the command by its exact name, checks each declared argument
// (present, of its JSON type) before the body runs, and either runs the body at once on the
// calling thread (the few main-thread commands) or starts it as one detached task on the
// runtime. Every invocation is answered exactly once: the body's value, its AppError, or a
// plain-text refusal of the shell's kind. No exception leaves a body: one that escapes is
// answered as a refusal and the process goes on.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/app_error.h"
#include "core/json.h"
#include "runtime/runtime.h"
#include "shell/invocation.h"

namespace zpk::update {
struct UpdaterService;
}

namespace zpk::app {

struct AppState;

// What every command body may reach: the managed state, the runtime, where the iPhone service
// listens and the updater service. All outlive every command.
struct Env {
  AppState* state = nullptr;
  runtime::Runtime* rt = nullptr;
  std::string usbmuxd_socket;
  update::UpdaterService* updater = nullptr;
};

enum class Runs { MainThread, Task };

enum class ArgType {
  Text,       // a JSON string
  Bool,       // true or false
  Value,      // any JSON value
  TextArray,  // a JSON array whose every element is a string
};

struct Parameter {
  std::string_view name;
  ArgType type;
};

// The arguments of one invocation after they passed their command's checks: every declared
// argument is present with its declared type, so the accessors cannot fail for those names.
class Args {
 public:
  explicit Args(Json object) : object_(std::move(object)) {}
  const std::string& text(std::string_view name) const;
  bool flag(std::string_view name) const;
  const Json& value(std::string_view name) const;
  std::vector<std::string> texts(std::string_view name) const;

 private:
  Json object_;
};

using shell::Reply;
using MainBody = Result<Reply> (*)(Env& env, const Args& args);
using TaskBody = asio::awaitable<Result<Reply>> (*)(Env& env, Args args);

struct Command {
  std::string_view name;
  Runs runs;
  std::vector<Parameter> args;
  MainBody main = nullptr;  // set for Runs::MainThread
  TaskBody task = nullptr;  // set for Runs::Task
};

// The command with exactly this name (byte for byte, case-sensitive, no trimming), or nullptr.
const Command* find_command(std::span<const Command> table, std::string_view name);

// Checks `args` (an object) against the command's declared arguments; members it does not
// declare are ignored. The refusal names the command and the first argument that is missing or
// of another type.
std::expected<Args, shell::Refusal> read_args(const Command& command, const Json& args);

// Dispatches one invocation through `table`. Returns false, without answering, when the name is
// not in the table. Otherwise the invocation is answered (main-thread commands, and refused
// arguments, before this returns; tasks later, from a runtime worker) and true is returned.
bool command_dispatch(std::span<const Command> table, Env& env, shell::Invocation& invocation);

}  // namespace zpk::app
