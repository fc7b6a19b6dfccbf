// libFuzzer target of the bridge's invocation reader: the input is the text the page posts. It
// is read and answered as the shell does (parse_message, then the dispatcher, then an envelope),
// through a table of two main-thread commands: "echo" declares an argument of every type and
// answers them back, "bare" declares none. Beyond never crashing: every message is answered
// exactly once, every answer is an envelope that reads back as a JSON object with exactly one of
// "ok", "error" and "refused", and the arguments "echo" answers back arrive as they were sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch.h"
#include "core/json.h"
#include "shell/bridge.h"

namespace {

using namespace zpk;
using app::ArgType;

Result<app::Reply> echo(app::Env&, const app::Args& args) {
  app::Reply out = app::Reply::object();
  out["text"] = args.text("text");
  out["flag"] = args.flag("flag");
  out["value"] = args.value("value");
  out["texts"] = args.texts("texts");
  return out;
}

Result<app::Reply> bare(app::Env&, const app::Args&) { return app::Reply(); }

const std::vector<app::Command>& table() {
  static const std::vector<app::Command> commands{
      {.name = "echo",
       .runs = app::Runs::MainThread,
       .args = {{"text", ArgType::Text},
                {"flag", ArgType::Bool},
                {"value", ArgType::Value},
                {"texts", ArgType::TextArray}},
       .main = echo},
      {.name = "bare", .runs = app::Runs::MainThread, .args = {}, .main = bare},
  };
  return commands;
}

// The envelope read back; aborts unless it is an object with exactly one of the three members.
Json read_envelope(const std::string& text) {
  const auto envelope = parse_json(text);
  if (!envelope || !envelope->is_object() || envelope->size() != 1) std::abort();
  if (!envelope->contains("ok") && !envelope->contains("error") &&
      !envelope->contains("refused")) {
    std::abort();
  }
  return *envelope;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = shell::parse_message(text);
  if (!message) {
    const Json envelope = read_envelope(shell::reply_envelope(message.error()));
    if (envelope.value("refused", "") != message.error().text) std::abort();
    return 0;
  }
  if (!message->args.is_object()) std::abort();
  const Json sent = message->args;

  std::vector<std::string> answers;
  shell::Invocation invocation{
      .name = message->name,
      .args = std::move(message->args),
      .respond = [&answers](shell::Outcome outcome) {
        answers.push_back(shell::reply_envelope(outcome));
      }};
  app::Env env;
  if (!app::command_dispatch(table(), env, invocation)) {
    if (!answers.empty()) std::abort();
    answers.push_back(shell::reply_envelope(shell::unknown_command(invocation.name)));
  }
  if (answers.size() != 1) std::abort();
  const Json envelope = read_envelope(answers.front());
  if (message->name == "echo" && envelope.contains("ok")) {
    const Json& back = envelope["ok"];
    for (const char* key : {"text", "flag", "value", "texts"}) {
      if (back.at(key) != sent.at(key)) std::abort();
    }
  }
  return 0;
}
