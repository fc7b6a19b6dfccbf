/*
 * Finds the command an invocation names, checks its arguments against the table row and runs its
 * body, either at once on the calling thread or as a spawned task. Refused arguments and
 * exceptions from a body are answered through respond too, so the front end is not left waiting.
 * An unknown name is the exception: it returns false without an answer, leaving that to the
 * caller.
 */
#include "app/dispatch.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>

namespace zpk::app {

// This and the other accessors look nothing up twice: they rely on read_args having found the name
// with the matching type, so they may be used only for arguments declared in the command's row.
const std::string& Args::text(std::string_view name) const {
  return object_.find(name)->get_ref<const std::string&>();
}

bool Args::flag(std::string_view name) const {
  return object_.find(name)->get<bool>();
}

const Json& Args::value(std::string_view name) const {
  return *object_.find(name);
}

std::vector<std::string> Args::texts(std::string_view name) const {
  return object_.find(name)->get<std::vector<std::string>>();
}

namespace {

std::string_view type_text(ArgType type) {
  switch (type) {
    case ArgType::Text:
      return "a string";
    case ArgType::Bool:
      return "a boolean";
    case ArgType::Value:
      return "a JSON value";
    case ArgType::TextArray:
      return "an array of strings";
  }
  return "";
}

bool has_type(const Json& value, ArgType type) {
  switch (type) {
    case ArgType::Text:
      return value.is_string();
    case ArgType::Bool:
      return value.is_boolean();
    case ArgType::Value:
      return true;
    case ArgType::TextArray:
      // An empty array passes, since no element fails the test.
      return value.is_array() &&
             std::all_of(value.begin(), value.end(), [](const Json& e) { return e.is_string(); });
  }
  return false;
}

shell::Refusal failed(std::string_view name) {
  return shell::Refusal{"Command " + std::string(name) + " failed unexpectedly"};
}

shell::Outcome outcome_of(Result<Reply>&& result) {
  if (result) return std::move(*result);
  return std::move(result).error();
}

// The command and the environment are held by pointer and have to outlive the task. The arguments
// and the responder are copies of its own, because the invocation may be gone when it resumes.
asio::awaitable<void> run_task(const Command* command, Env* env, Args args,
                               std::function<void(shell::Outcome)> respond) {
  // Set in advance, so that an exception leaves this refusal in place.
  shell::Outcome outcome = failed(command->name);
  try {
    outcome = outcome_of(co_await command->task(*env, std::move(args)));
  } catch (...) {
    // The body failed in a way of its own; the call is answered and the process goes on.
  }
  // Stands outside the try block, so an exception from the responder is not mistaken for a failure
  // of the body.
  respond(std::move(outcome));
}

}  // namespace

const Command* find_command(std::span<const Command> table, std::string_view name) {
  const auto it =
      std::find_if(table.begin(), table.end(), [&](const Command& c) { return c.name == name; });
  return it == table.end() ? nullptr : &*it;
}

// Stops at the first argument that fails. Undeclared members are ignored, and a command without
// parameters accepts anything, even null. For auth_sign_out that means no check at all; for
// device_probe, {"udid": 5} gives "Command device_probe: argument udid must be a string".
std::expected<Args, shell::Refusal> read_args(const Command& command, const Json& args) {
  for (const Parameter& param : command.args) {
    const auto it = args.is_object() ? args.find(param.name) : args.end();
    const std::string prefix =
        "Command " + std::string(command.name) + ": argument " + std::string(param.name);
    if (!args.is_object() || it == args.end()) {
      return std::unexpected(shell::Refusal{prefix + " is missing"});
    }
    if (!has_type(*it, param.type)) {
      return std::unexpected(
          shell::Refusal{prefix + " must be " + std::string(type_text(param.type))});
    }
  }
  return Args(args);
}

bool command_dispatch(std::span<const Command> table, Env& env, shell::Invocation& invocation) {
  const Command* command = find_command(table, invocation.name);
  // True means the invocation was taken on, even if it ends in a refusal.
  if (!command) return false;
  auto args = read_args(*command, invocation.args);
  if (!args) {
    invocation.respond(std::move(args).error());
    return true;
  }
  if (command->runs == Runs::MainThread) {
    shell::Outcome outcome = failed(command->name);
    try {
      outcome = outcome_of(command->main(env, *args));
    } catch (...) {
      // As for tasks: answered as a refusal, nothing else happens.
    }
    invocation.respond(std::move(outcome));
    return true;
  }
  try {
    // The responder is copied, not moved, so that the handler below can still answer when spawning
    // fails.
    runtime::spawn(*env.rt, run_task(command, &env, std::move(*args), invocation.respond));
  } catch (...) {
    invocation.respond(failed(command->name));
  }
  return true;
}

}  // namespace zpk::app
