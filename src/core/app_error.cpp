/*
 * Serialises an AppError; ordered_json keeps insertion order, so "code" precedes "message".
 */
#include "core/app_error.h"

namespace zpk {

nlohmann::ordered_json to_json(const AppError& error) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["code"] = error.code;
  out["message"] = error.message;
  return out;
}

}  // namespace zpk
