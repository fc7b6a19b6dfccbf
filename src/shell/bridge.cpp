/*
 * Defines both ends of the page's message format: the script that posts calls and unpacks
 * envelopes, and the functions that read a call and write its envelope. A call passes from invoke
 * through parse_message to the shell, and its Outcome returns through reply_envelope to the
 * waiting promise. The keys used in the script and in the C++ code must change together.
 */
#include "shell/bridge.h"

#include "paths/path_text.h"

namespace zpk::shell {
namespace {

// Does nothing without the message channel or when the interface is already defined. The envelope
// is told apart by which key is present, not by its value, so {"ok": null} resolves with null
// instead of being taken for a failure.
constexpr std::string_view kScript = R"js((() => {
  'use strict';
  const channel = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.cobbleton;
  if (!channel || window.__COBBLETON__) return;
  const post = channel.postMessage.bind(channel);
  const own = (object, key) => Object.prototype.hasOwnProperty.call(object, key);

  async function invoke(command, args) {
    const text = JSON.stringify({ cmd: String(command), args: args === undefined ? {} : args });
    const reply = JSON.parse(await post(text));
    if (own(reply, 'ok')) return reply.ok;
    throw own(reply, 'error') ? reply.error : reply.refused;
  }

  // Listeners of shell events. This edition's shell sends none, so a listener is only kept
  // until it is removed.
  const listeners = new Map();
  async function listen(event, handler) {
    const name = String(event);
    const set = listeners.get(name) || new Set();
    const entry = { handler };
    set.add(entry);
    listeners.set(name, set);
    return () => { set.delete(entry); };
  }

  Object.defineProperty(window, '__COBBLETON__', {
    value: Object.freeze({ invoke, listen }),
    enumerable: false, configurable: false, writable: false,
  });
})();
)js";

// A function of its own, so an early return in kScript does not skip it.
constexpr std::string_view kViolationRecorder = R"js((() => {
  const seen = [];
  Object.defineProperty(window, '__COBBLETON_VIOLATIONS__', { value: seen });
  document.addEventListener('securitypolicyviolation', (e) => {
    seen.push({ directive: e.violatedDirective, blocked: e.blockedURI, source: e.sourceFile });
  });
})();
)js";

}  // namespace

std::string bridge_script(bool record_policy_violations) {
  std::string script(kScript);
  if (record_policy_violations) script += kViolationRecorder;
  return script;
}

// Each check depends on the one before: first an object, then a string "cmd", then "args". Members
// with other names are ignored.
std::expected<Message, Refusal> parse_message(std::string_view text) {
  const std::optional<Json> parsed = parse_json(text);
  if (!parsed || !parsed->is_object()) {
    return std::unexpected(Refusal{"Malformed invocation: not a JSON object"});
  }
  const auto cmd = parsed->find("cmd");
  if (cmd == parsed->end() || !cmd->is_string()) {
    return std::unexpected(Refusal{"Malformed invocation: no command name"});
  }
  Message message{.name = cmd->get<std::string>(), .args = Json::object()};
  if (const auto args = parsed->find("args"); args != parsed->end()) {
    if (!args->is_object()) {
      // The name comes from the page, so it is passed through lossy_utf8 before it goes into a
      // text that will be sent back as JSON.
      return std::unexpected(
          Refusal{"Command " + paths::lossy_utf8(message.name) + ": arguments must be an object"});
    }
    message.args = *args;
  }
  return message;
}

// Writes exactly one key, the one the script tests for. The ordered type keeps the members of a
// Reply in the order the command put them in.
std::string reply_envelope(const Outcome& outcome) {
  nlohmann::ordered_json envelope = nlohmann::ordered_json::object();
  if (const Reply* value = std::get_if<Reply>(&outcome)) {
    envelope["ok"] = *value;
  } else if (const AppError* error = std::get_if<AppError>(&outcome)) {
    envelope["error"] = to_json(*error);
  } else {
    envelope["refused"] = std::get<Refusal>(outcome).text;
  }
  return dump_compact(envelope);
}

Refusal unknown_command(std::string_view name) {
  return Refusal{"Command " + paths::lossy_utf8(name) + " not found"};
}

}  // namespace zpk::shell
