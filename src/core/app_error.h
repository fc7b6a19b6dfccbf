// The error record of every fallible operation, and the macros that pass it up.
//
// Error policy: bytes from the phone, files on disk, HTTP replies and command arguments are
// outside input and yield an AppError; only invariants of our own code are assertions.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace zpk {

// The error a command rejects with: a fixed upper-case code the front end branches on and the
// sentence shown to the user. Serialised as {"code", "message"} and nothing else.
struct AppError {
  std::string code;
  std::string message;

  AppError() = default;
  AppError(std::string_view code_text, std::string message_text)
      : code(code_text), message(std::move(message_text)) {}

  bool operator==(const AppError&) const = default;
};

template <class T>
using Result = std::expected<T, AppError>;

inline std::unexpected<AppError> fail(std::string_view code, std::string message) {
  return std::unexpected(AppError(code, std::move(message)));
}
inline std::unexpected<AppError> fail(AppError error) { return std::unexpected(std::move(error)); }

// {"code": ..., "message": ...} in this field order.
nlohmann::ordered_json to_json(const AppError& error);

}  // namespace zpk

// Evaluates an expression of type std::expected<T, E>; on error returns it from the enclosing
// function, otherwise yields the value.
#define ZPK_TRY(expr)                                             \
  ({                                                              \
    auto&& zpk_try_result_ = (expr);                              \
    if (!zpk_try_result_) [[unlikely]]                            \
      return std::unexpected(std::move(zpk_try_result_).error()); \
    std::move(zpk_try_result_).value();                           \
  })

// The coroutine forms. g++ 12 cannot compile co_await or co_return inside a statement
// expression, so these are statements:
//   ZPK_CO_TRY(const auto layout, co_await read_layout());   declares `layout` from the value
//   ZPK_CO_CHECK(co_await send(message));                     discards the value
#define ZPK_CONCAT_INNER_(a, b) a##b
#define ZPK_CONCAT_(a, b) ZPK_CONCAT_INNER_(a, b)
#define ZPK_CO_TRY(decl, expr) ZPK_CO_TRY_IMPL_(ZPK_CONCAT_(zpk_co_try_, __LINE__), decl, expr)
#define ZPK_CO_TRY_IMPL_(tmp, decl, expr)                \
  auto tmp = (expr);                                     \
  if (!tmp) [[unlikely]]                                 \
    co_return std::unexpected(std::move(tmp).error());   \
  decl = std::move(tmp).value()
#define ZPK_CO_CHECK(expr)                                               \
  do {                                                                   \
    auto zpk_co_check_ = (expr);                                         \
    if (!zpk_co_check_) [[unlikely]]                                     \
      co_return std::unexpected(std::move(zpk_co_check_).error());       \
  } while (false)
