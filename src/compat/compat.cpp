/*
 * Decides whether writing is enabled by matching a phone's model and build against a table of
 * rows. write_support rules out supervised phones, then takes rows from the cache or a fetch that
 * read_table has checked, and hands them to decide; with no rows at all it asks builtin_allowance.
 * The cache mutex is taken once before the fetch and once after it, never across it.
 */
#include "compat/compat.h"

#include <array>

namespace zpk::compat {

std::string_view to_text(WriteSupport support) {
  switch (support) {
    case WriteSupport::Validated:
      return "validated";
    case WriteSupport::Unknown:
      return "unknown";
    case WriteSupport::Blocked:
      return "blocked";
  }
  return "unknown";
}

namespace {

std::optional<Row> read_row(const Json& element) {
  const Json* product = nullptr;
  const Json* build = nullptr;
  const Json* enabled = nullptr;
  if (element.is_object()) {
    const auto p = element.find("product_type");
    const auto b = element.find("build_version");
    const auto e = element.find("write_enabled");
    if (b == element.end() || e == element.end()) return std::nullopt;
    // Both row shapes end as three pointers into the element, so one set of type checks serves
    // them. A null pointer here means the key is missing and, like a JSON null, makes the row
    // apply to every model.
    product = p == element.end() ? nullptr : &*p;
    build = &*b;
    enabled = &*e;
  } else if (element.is_array() && element.size() == 3) {
    product = &element[0];
    build = &element[1];
    enabled = &element[2];
  } else {
    return std::nullopt;
  }
  if (product && !product->is_null() && !product->is_string()) return std::nullopt;
  if (!build->is_string() || !enabled->is_boolean()) return std::nullopt;
  Row row;
  if (product && product->is_string()) row.product_type = product->get<std::string>();
  row.build_version = build->get<std::string>();
  row.write_enabled = enabled->get<bool>();
  return row;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Anything other than a boolean true at that place counts as not supervised.
bool supervised(const Json& probe) {
  if (!probe.is_object()) return false;
  const auto supervision = probe.find("supervision");
  if (supervision == probe.end() || !supervision->is_object()) return false;
  const auto flag = supervision->find("supervised");
  return flag != supervision->end() && flag->is_boolean() && flag->get<bool>();
}

}  // namespace

std::optional<std::vector<Row>> read_table(const Json& reply) {
  if (!reply.is_array()) return std::nullopt;
  std::vector<Row> rows;
  rows.reserve(reply.size());
  for (const Json& element : reply) {
    auto row = read_row(element);
    // One malformed element discards the whole table; a partial one could lack the row that blocks
    // a build.
    if (!row) return std::nullopt;
    rows.push_back(std::move(*row));
  }
  return rows;
}

WriteSupport decide(std::span<const Row> rows, std::string_view model, std::string_view build) {
  // "24A437" has the prefix "24"; "A437" has none and can match only exact rows.
  const bool has_prefix = build.size() >= 2 && is_digit(build[0]) && is_digit(build[1]);
  const std::string_view prefix = has_prefix ? build.substr(0, 2) : std::string_view();
  const auto pass = [&](std::string_view wanted_build, bool for_model) -> const Row* {
    for (const Row& row : rows) {
      if (row.build_version != wanted_build) continue;
      if (for_model ? (row.product_type && *row.product_type == model) : !row.product_type) {
        return &row;
      }
    }
    return nullptr;
  };
  // An exact build outranks a matching model. For "iPhone19,3" on "24A437", a row for every model
  // with "24A437" and false gives Blocked, even if a row for that model with "24" says true.
  const Row* found = pass(build, true);
  if (!found) found = pass(build, false);
  // Without the has_prefix test, the empty prefix would match a row whose build_version is empty.
  if (!found && has_prefix) found = pass(prefix, true);
  if (!found && has_prefix) found = pass(prefix, false);
  if (!found) return WriteSupport::Unknown;
  return found->write_enabled ? WriteSupport::Validated : WriteSupport::Blocked;
}

WriteSupport builtin_allowance(std::string_view model, std::string_view build) {
  return model == "iPhone19,3" && (build == "24A437" || build == "24A446") ? WriteSupport::Validated
                                                                           : WriteSupport::Unknown;
}

asio::awaitable<WriteSupport> write_support(CompatCache& cache, const CompatDeps& deps,
                                            const Json& probe) {
  if (supervised(probe)) co_return WriteSupport::Unknown;
  const std::string model = json_text(probe, "productType");
  const std::string build = json_text(probe, "buildVersion");

  std::optional<std::vector<Row>> rows;
  {
    std::lock_guard lock(cache.mutex);
    // The age is cut to whole seconds: 599.9 seconds counts as 599 and is still used, 600 leads to
    // a fetch.
    if (cache.content && std::chrono::duration_cast<std::chrono::seconds>(
                             deps.now() - cache.content->first) < kCacheLifetime) {
      rows = cache.content->second;
    }
  }
  if (!rows) {
    std::optional<std::vector<Row>> fetched;
    try {
      const Result<Json> reply = co_await deps.fetch();
      if (reply) fetched = read_table(*reply);
    } catch (...) {
      // A fetch that fails in any way counts as no table.
    }
    // The lock was free during the fetch, so callers may fetch at the same time; the last to store
    // replaces the rows.
    std::lock_guard lock(cache.mutex);
    if (fetched) {
      cache.content.emplace(deps.now(), *fetched);
      rows = std::move(fetched);
    } else if (cache.content) {
      // Stale rows still outrank the built-in allowance when the fetch fails.
      rows = cache.content->second;
    }
  }
  if (!rows) co_return builtin_allowance(model, build);
  co_return decide(*rows, model, build);
}

}  // namespace zpk::compat
