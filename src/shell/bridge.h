// The page bridge: the script that gives the page its interface to the application, and the
// message format between that script and the shell.
//
// The page calls window.__COBBLETON__.invoke(name, args), which posts
// JSON.stringify({"cmd": name, "args": args}) to the script message handler kMessageHandler and
// returns a promise. The shell answers every message with one envelope text:
//   {"ok": value}            the command's value: the promise resolves with it
//   {"error": {code, ...}}   the command's error record: the promise rejects with that object
//   {"refused": "text"}      the shell's refusal: the promise rejects with the text
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/invocation.h"

namespace zpk::shell {

inline constexpr const char* kMessageHandler = "cobbleton";

// The user script injected into the main frame before any page script runs. With
// `record_policy_violations`, it also keeps every content-security-policy violation report of
// the page in window.__COBBLETON_VIOLATIONS__ (for the end-to-end test of test builds).
std::string bridge_script(bool record_policy_violations);

struct Message {
  std::string name;
  Json args;  // an object
};

// Reads one posted message; a refusal text when it is not the JSON text of an object with a
// string "cmd" and an object "args" (a missing "args" counts as the empty object).
std::expected<Message, Refusal> parse_message(std::string_view text);

// The envelope text of an answer.
std::string reply_envelope(const Outcome& outcome);

// The shell's refusal of a command name the application does not know.
Refusal unknown_command(std::string_view name);

}  // namespace zpk::shell
