/*
 * Tests how a phone's model and build are judged Validated, Blocked or Unknown for writing.
 * read_table turns fetched JSON into rows, decide picks the row that applies, and
 * builtin_allowance answers when there is no table at all. write_support joins them: it looks at
 * supervision first, reuses a cached table for less than 600 seconds, then fetches again and falls
 * back on the old table if that fails. Its tests use a scripted fetch and a clock moved by hand,
 * and pass one CompatCache to several calls to see what is kept.
 */
#include "compat/compat.h"

#include <deque>

#include <gtest/gtest.h>

#include "support/run_coroutine.h"

namespace zpk::compat {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the enum's namespace
// and outside the unnamed one. Without it a failed comparison would not show the value by name.
void PrintTo(WriteSupport support, std::ostream* os) {
  *os << to_text(support);
}

namespace {

using namespace std::chrono_literals;
using enum WriteSupport;

// A row without a model applies to all models. That is the {} passed by callers; an empty string
// is a model of its own and matches only a probe whose model is empty.
Row row(std::optional<std::string> model, std::string build, bool enabled) {
  return Row{.product_type = std::move(model),
             .build_version = std::move(build),
             .write_enabled = enabled};
}

TEST(Decide, ModelRowsBeatAllModelRowsAndExactBuildsBeatPrefixes) {
  const std::vector<Row> exact = {row("iPhone17,1", "23A341", true), row({}, "23A341", false)};
  // "23" covers 23A341 and 23B85 but not 24A1. For iPhone17,1 on 23A341 the second row wins, as it
  // names both the model and the whole build.
  const std::vector<Row> prefix = {row({}, "23", true), row("iPhone17,1", "23A341", false)};
  // Two rows for the same pair disagree, and the answer has to be Blocked. The blocking row is
  // also the first one here.
  const std::vector<Row> twice = {row("iPhone17,1", "23A341", false),
                                  row("iPhone17,1", "23A341", true)};
  // None of these builds works as a prefix: "2A" stays Unknown although it begins with "2", and
  // "A23" although it begins with "A2". They can match only as whole builds.
  const std::vector<Row> odd = {row({}, "2A1", true), row({}, "A2", true), row({}, "2", true)};
  const std::vector<Row> empty_model = {row("", "23A341", true)};
  struct Case {
    const std::vector<Row>* rows;
    const char* model;
    const char* build;
    WriteSupport want;
  };
  const Case cases[] = {
      {&exact, "iPhone17,1", "23A341", Validated},
      {&exact, "iPhone16,2", "23A341", Blocked},
      {&exact, "iPhone17,1", "23A342", Unknown},
      {&prefix, "iPhone17,1", "23A341", Blocked},
      {&prefix, "iPhone17,1", "23B85", Validated},
      {&prefix, "iPhone16,2", "23A341", Validated},
      {&prefix, "iPhone17,1", "24A1", Unknown},
      {&twice, "iPhone17,1", "23A341", Blocked},
      {&odd, "iPhone17,1", "2A1", Validated},  // exact build only
      {&odd, "iPhone17,1", "A23", Unknown},    // no prefix
      {&odd, "iPhone17,1", "2", Validated},
      {&odd, "iPhone17,1", "2A", Unknown},
      {&empty_model, "", "23A341", Validated},  // a probe without a model
      {&empty_model, "iPhone17,1", "23A341", Unknown},
      {&exact, "iphone17,1", "23A341", Blocked},  // exact bytes, no case folding
      {&exact, "iPhone17,1", "23a341", Unknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decide(*c.rows, c.model, c.build), c.want) << c.model << " " << c.build;
  }
  // decide does not consult the built-in pairs: this one is allowed by builtin_allowance, yet an
  // empty table leaves it Unknown.
  EXPECT_EQ(decide({}, "iPhone19,3", "24A437"), Unknown);
}

// A row may be an object or an array of exactly three values in the order model, build, enabled. A
// missing model and a null one both mean all models, and extra keys in an object are ignored.
TEST(ReadTable, TakesTheTableWholeOrNotAtAll) {
  const auto rows = read_table(Json::parse(R"([
      {"product_type": "iPhone17,1", "build_version": "23A341", "write_enabled": true, "x": 1},
      {"product_type": null, "build_version": "23", "write_enabled": false},
      {"build_version": "22", "write_enabled": true},
      [null, "21", true],
      ["iPhone15,2", "21A1", false]])"));
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, (std::vector<Row>{row("iPhone17,1", "23A341", true), row({}, "23", false),
                                     row({}, "22", true), row({}, "21", true),
                                     row("iPhone15,2", "21A1", false)}));
  // An empty list is a valid table without rows, which is different from having no table.
  EXPECT_EQ(read_table(Json::array()), std::vector<Row>{});

  // Each text has one thing wrong with it. In the last one a good row comes before the bad one and
  // must not be kept, since a table with rows left out could lack one that blocks.
  for (const char* bad : {
           R"({"build_version": "23", "write_enabled": true})",
           R"([{"build_version": "23"}])",
           R"([{"build_version": "23", "write_enabled": null}])",
           R"([{"build_version": "23", "write_enabled": 1}])",
           R"([{"write_enabled": true}])",
           R"([{"build_version": 23, "write_enabled": true}])",
           R"([{"product_type": 7, "build_version": "23", "write_enabled": true}])",
           R"([[null, "23"]])",
           R"([[null, "23", true, 1]])",
           R"([{"build_version": "23", "write_enabled": true}, "row"])",
       }) {
    EXPECT_FALSE(read_table(Json::parse(bad))) << bad;
  }
}

// There is no trimming, case folding or prefix matching: a trailing space or a lower-case letter
// is enough for Unknown.
TEST(BuiltinAllowance, OnlyTheExactPair) {
  EXPECT_EQ(builtin_allowance("iPhone19,3", "24A437"), Validated);
  EXPECT_EQ(builtin_allowance("iPhone19,3", "24A446"), Validated);
  for (const auto& [model, build] :
       std::initializer_list<std::pair<const char*, const char*>>{{"iPhone19,3", "24A438"},
                                                                  {"iPhone19,3", "24A437 "},
                                                                  {"iphone19,3", "24A437"},
                                                                  {"iPhone19,2", "24A437"},
                                                                  {"", ""}}) {
    EXPECT_EQ(builtin_allowance(model, build), Unknown) << model << " " << build;
  }
}

// ---- write_support ----------------------------------------------------------------------

// The backend's table as the test scripts it: each fetch takes the next reply.
struct FakeBackend {
  // An entry may also be an error, which stands for a failed fetch; an empty queue fails in the
  // same way.
  std::deque<Result<Json>> replies;
  int fetches = 0;
  Instant now{};

  // Both callbacks hold a pointer to this object, so it must outlive the returned deps and stay
  // where it is.
  CompatDeps deps() {
    return CompatDeps{.fetch = [this] { return next(this); }, .now = [this] { return now; }};
  }
  // The backend is passed as a parameter because parameters are copied into the coroutine's frame.
  // The captures of a coroutine lambda stay in the lambda object and would dangle once that is
  // gone.
  static asio::awaitable<Result<Json>> next(FakeBackend* self) {
    // Counted before the queue is checked, so that failed fetches count as well.
    ++self->fetches;
    if (self->replies.empty()) co_return fail("NETWORK", "Could not reach the server");
    Result<Json> reply = std::move(self->replies.front());
    self->replies.pop_front();
    co_return reply;
  }
};

// A discarded Json means that the supervision key is left out. Null and false cannot serve for
// this, because they are values under test.
Json probe(Json supervised, const char* model = "iPhone17,1", const char* build = "23A341") {
  Json p = {{"productType", model}, {"buildVersion", build}, {"readiness", "ready"}};
  if (!supervised.is_discarded()) p["supervision"] = {{"supervised", supervised}};
  return p;
}

const Json kEnabled = Json::parse(
    R"([{"product_type": "iPhone17,1", "build_version": "23A341", "write_enabled": true}])");
const Json kDisabled = Json::parse(
    R"([{"product_type": "iPhone17,1", "build_version": "23A341", "write_enabled": false}])");

WriteSupport ask(CompatCache& cache, FakeBackend& backend, const Json& p) {
  // run_coroutine returns only when the coroutine has finished, so this local lives long enough
  // for it.
  const CompatDeps deps = backend.deps();
  return zpk::testing::run_coroutine(write_support(cache, deps, p));
}

// The queued table would give Validated, so Unknown can come only from the supervision check, and
// that check must precede the fetch.
TEST(WriteSupport, ASupervisedPhoneIsUnknownWithoutAnyRequest) {
  CompatCache cache;
  FakeBackend backend;
  backend.replies.push_back(kEnabled);
  EXPECT_EQ(ask(cache, backend, probe(true)), Unknown);
  EXPECT_EQ(backend.fetches, 0);
  EXPECT_FALSE(cache.content);
}

// Only the JSON boolean true counts as supervised; the string "true" and the number 1 do not.
TEST(WriteSupport, AnyOtherSupervisionValueLetsTheTableDecide) {
  for (const Json& value :
       {Json(false), Json(nullptr), Json("true"), Json(1), Json(Json::value_t::discarded)}) {
    // A new cache for each value, or the table fetched for the first one would answer for the
    // rest.
    CompatCache cache;
    FakeBackend backend;
    backend.replies.push_back(kEnabled);
    EXPECT_EQ(ask(cache, backend, probe(value)), Validated) << value;
  }
  CompatCache cache;  // an untrusted probe has no supervision facts at all
  FakeBackend backend;
  backend.replies.push_back(kEnabled);
  EXPECT_EQ(ask(cache, backend, Json{{"productType", "iPhone17,1"}, {"buildVersion", "23A341"}}),
            Validated);
}

// The built-in pair would say Validated, so Unknown shows that the empty table decides. The single
// fetch shows that it is cached like any other: taking "no rows" for "no table" would fetch again.
TEST(WriteSupport, AnEmptyTableIsCachedAndOverridesTheBuiltInPair) {
  CompatCache cache;
  FakeBackend backend;
  backend.replies.push_back(Json::array());
  EXPECT_EQ(ask(cache, backend, probe(false, "iPhone19,3", "24A437")), Unknown);
  backend.now += 599s;
  EXPECT_EQ(ask(cache, backend, probe(false, "iPhone19,3", "24A437")), Unknown);
  EXPECT_EQ(backend.fetches, 1);
}

TEST(WriteSupport, WithoutAnyTableTheBuiltInPairDecides) {
  CompatCache cache;
  FakeBackend backend;  // every fetch fails
  EXPECT_EQ(ask(cache, backend, probe(false, "iPhone19,3", "24A437")), Validated);
  EXPECT_EQ(ask(cache, backend, probe(false, "iPhone19,3", "24A446")), Validated);
  EXPECT_EQ(ask(cache, backend, probe(false, "iPhone19,3", "24A438")), Unknown);
  EXPECT_EQ(backend.fetches, 3);  // a failure never renews anything
  EXPECT_FALSE(cache.content);

  // This fetch succeeds, but read_table refuses the null write_enabled, so the outcome is that of
  // a failed fetch.
  backend.replies.push_back(Json::parse(R"([{"build_version": "24A437", "write_enabled": null}])"));
  EXPECT_EQ(ask(cache, backend, probe(false, "iPhone19,3", "24A437")), Validated);
  EXPECT_FALSE(cache.content);  // an unreadable table is no table
}

TEST(WriteSupport, AStaleTableDecidesWhenTheFetchFails) {
  CompatCache cache;
  FakeBackend backend;
  backend.replies.push_back(kDisabled);
  EXPECT_EQ(ask(cache, backend, probe(false)), Blocked);
  // An hour is past the 600 s limit, so the next call has to try a fetch before it falls back on
  // the old table.
  backend.now += 3600s;
  backend.replies.push_back(fail("NETWORK", "Could not reach the server"));
  EXPECT_EQ(ask(cache, backend, probe(false)), Blocked);
  backend.replies.push_back(Json::parse(R"([{"build_version": "23A341"}])"));     // unreadable
  // The old table has no row for this pair. The built-in allowance would say Validated, but it
  // must not be asked while any table is held.
  EXPECT_EQ(ask(cache, backend, probe(false, "iPhone19,3", "24A437")), Unknown);  // not built-in
  EXPECT_EQ(backend.fetches, 3);
  EXPECT_EQ(cache.content->first, Instant{});  // the old instant stays: the next call asks again
}

TEST(WriteSupport, ATableIsReusedFor599SecondsAndFetchedAgainAt600) {
  CompatCache cache;
  FakeBackend backend;
  backend.replies.push_back(kEnabled);
  backend.replies.push_back(kDisabled);
  EXPECT_EQ(ask(cache, backend, probe(false)), Validated);
  backend.now += 599s + 999ms;
  EXPECT_EQ(ask(cache, backend, probe(false)), Validated);
  EXPECT_EQ(backend.fetches, 1);
  // Set outright, because adding 600 s to the current 599.999 s would miss the exact limit.
  backend.now = Instant{} + 600s;
  EXPECT_EQ(ask(cache, backend, probe(false)), Blocked);
  EXPECT_EQ(backend.fetches, 2);
  // A successful fetch starts a new period of 600 s from its own time.
  EXPECT_EQ(cache.content->first, Instant{} + 600s);
}

// The first row has the exact build but names a model, so it must not match. The second has no
// model, and its "23" is a prefix of 23A341, which gives Blocked.
TEST(WriteSupport, AProbeWithoutAModelMatchesOnlyRowsWithoutOne) {
  CompatCache cache;
  FakeBackend backend;
  backend.replies.push_back(Json::parse(R"([
      {"product_type": "iPhone17,1", "build_version": "23A341", "write_enabled": true},
      {"product_type": null, "build_version": "23", "write_enabled": false}])"));
  Json p = probe(false);
  p.erase("productType");
  EXPECT_EQ(ask(cache, backend, p), Blocked);
}

}  // namespace
}  // namespace zpk::compat
