// One call of a named command from the page, as the shell hands it to the application: the
// command's name, its argument object and the means to answer it exactly once.
#pragma once

#include <functional>
#include <string>
#include <variant>

#include "core/app_error.h"
#include "core/json.h"

namespace zpk::shell {

// The shell's own refusal (unknown command, malformed arguments): plain text, which the page
// receives as a rejection with a text value rather than an error record.
struct Refusal {
  std::string text;
  bool operator==(const Refusal&) const = default;
};

// A command's JSON value. Objects keep the order their members were put in: generic objects
// built as Json come in sorted by key, records with a fixed field order keep theirs.
using Reply = nlohmann::ordered_json;

// What a call is answered with: the command's value, its error record, or a refusal.
using Outcome = std::variant<Reply, AppError, Refusal>;

struct Invocation {
  std::string name;
  Json args;  // always an object
  // Answers the call. May be called from any thread; only the first answer counts.
  std::function<void(Outcome)> respond;
};

// The application's handler of every invocation. Returns false when it does not know the
// command's name; the shell then refuses the call itself and `respond` must not have been used.
using InvokeHandler = std::function<bool(Invocation&)>;

}  // namespace zpk::shell
