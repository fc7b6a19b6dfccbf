/*
 * Drives a Journal against real files in a temporary data folder and compares what lands on disk
 * with the document held in memory. The fixture points the data root at that folder and supplies a
 * clock that moves on by one second per reading, so file names and timestamps can be written out
 * as literals. A test makes a journal, records events through run_coroutine, then reads the file
 * back as raw text or as parsed JSON. Where a write has to fail, a switchable set of file calls is
 * passed in, and the test flips its flag between records of the same journal.
 */
#include "writer/journal.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "core/time.h"
#include "paths/data_root.h"
#include "support/file_contents.h"
#include "support/must.h"
#include "support/run_coroutine.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace zpk::writer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::run_coroutine;

constexpr const char* kRef = "dev-0123456789ab";

// File calls whose writes fail while `refuse` is set, the way a folder that cannot be written
// to fails them; everything else is the real call.
struct Refusable {
  // Shared, so the lambda inside ops and the test that flips the flag see the same value. It must
  // stay declared above ops, whose initializer copies it.
  std::shared_ptr<std::atomic<bool>> refuse = std::make_shared<std::atomic<bool>>(false);
  snapshot::FileOps ops = [r = refuse] {
    snapshot::FileOps ops = snapshot::real_file_ops();
    // Copied out before write_synced is replaced, so the wrapper calls the real function and not
    // itself.
    const auto real = ops.write_synced;
    ops.write_synced = [r, real](const fs::path& p,
                                 BytesView b) -> snapshot::posix::SysResult<void> {
      // The flag is read at each call, not when ops is built, so a journal that already exists
      // starts or stops failing as soon as the test changes it.
      if (*r) return std::unexpected(std::make_error_code(std::errc::permission_denied));
      return real(p, b);
    };
    return ops;
  }();
};

struct JournalTest : ::testing::Test {
  testing::TempFolder tmp;
  // Members are initialized in declaration order and this one uses tmp, so tmp has to stay above
  // it.
  testing::ScopedEnv root{paths::kDataDirVariable, (tmp / "data").string()};
  asio::thread_pool pool{2};
  // 2026-12-18T01:25:53.120, one second later on every reading.
  std::shared_ptr<int> ticks = std::make_shared<int>(0);
  // Copies of the clock share one counter. The first reading, 01:25:53.120, is spent when the
  // journal is created, so the first event is stamped 01:25:54.120 and the second 01:25:55.120. An
  // extra reading inside the journal would shift the literals the tests expect.
  snapshot::Clock clock = [t = ticks] {
    return SystemTime(sys_days{2026y / 12 / 18} + 1h + 25min + 53s + 120ms + seconds((*t)++));
  };

  // The environment holds plain pointers to the pool and the file calls, so a caller's own FileOps
  // must outlive the journal; declare it first in the test.
  Journal make(const snapshot::FileOps* files = &snapshot::real_file_ops()) {
    return Journal(JournalEnv{.pool = &pool, .files = files, .clock = clock}, kRef, "arrangement",
                   "Approved in the app's review dialog by the signed-in owner");
  }
  fs::path folder() const { return tmp / "data" / "devices" / kRef / "journal"; }
};

TEST_F(JournalTest, NothingIsOnDiskBeforeTheFirstRecord) {
  Journal journal = make();
  // Checks the parent of all device folders, so creating a journal may not even make directories.
  EXPECT_FALSE(fs::exists(tmp / "data" / "devices"));
  // The name is fixed at creation: time of creation, "_", the id's first eight digits.
  const std::string id = journal.document()["operationId"];
  ASSERT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The clock's first reading supplies the stamp: 01:25:53.120 becomes 012553Z, with the fraction
  // dropped.
  EXPECT_EQ(journal.path(),
            (folder() / ("20261218T012553Z_" + id.substr(0, 8) + ".json")).string());
}

TEST_F(JournalTest, TheFileIsTheWholeDocumentSortedAndIndentedWithoutFinalNewline) {
  Journal journal = make();
  // Taken before anything is recorded, so the last check can show that two later clock readings
  // did not rename the file.
  const std::string name = fs::path(journal.path()).filename();
  MUST(run_coroutine(
      journal.record(Json{{"preSnapshot", "/p"}, {"fromSnapshot", "/f"}}, state::kValidating)));
  MUST(run_coroutine(journal.record(event_of("appLibraryCount", 2), state::kAppLibraryListBuilt)));
  const std::string id = journal.document()["operationId"];
  // The comparison is on raw text because layout and key order are part of what is checked: the
  // caller lists preSnapshot first, yet fromSnapshot comes out first. The operation id is spliced
  // in because the fixed clock does not determine it. The top-level state repeats that of the
  // newest event.
  EXPECT_EQ(testing::slurp(folder() / name),
            "{\n"
            "  \"consent\": \"Approved in the app's review dialog by the signed-in owner\",\n"
            "  \"events\": [\n"
            "    {\n"
            "      \"at\": \"2026-12-18T01:25:54.120+00:00\",\n"
            "      \"fromSnapshot\": \"/f\",\n"
            "      \"preSnapshot\": \"/p\",\n"
            "      \"state\": \"validating\"\n"
            "    },\n"
            "    {\n"
            "      \"appLibraryCount\": 2,\n"
            "      \"at\": \"2026-12-18T01:25:55.120+00:00\",\n"
            "      \"state\": \"appLibraryListBuilt\"\n"
            "    }\n"
            "  ],\n"
            "  \"kind\": \"arrangement\",\n"
            "  \"operationId\": \"" +
                id +
                "\",\n"
                "  \"state\": \"appLibraryListBuilt\"\n"
                "}");
  // Later records keep the name taken at creation.
  EXPECT_EQ(testing::names_in(folder()), std::vector<std::string>{name});
}

TEST_F(JournalTest, TheRecordingTimeAndStateReplaceTheCallersOwn) {
  Journal journal = make();
  MUST(run_coroutine(
      journal.record(Json{{"at", "yesterday"}, {"state", "verified"}, {"x", 1}}, state::kWriting)));
  // Keys other than "at" and "state", here "x", pass through as given.
  const Json event = journal.document()["events"][0];
  EXPECT_EQ(event, (Json{{"at", "2026-12-18T01:25:54.120+00:00"}, {"state", "writing"}, {"x", 1}}));
  EXPECT_EQ(parse_json(testing::slurp(journal.path())), journal.document());
}

TEST_F(JournalTest, AFailedWriteKeepsTheEventForTheNextOne) {
  Refusable files;
  Journal journal = make(&files.ops);
  MUST(run_coroutine(journal.record(event_of("n", 1), state::kValidating)));

  *files.refuse = true;
  // The error comes back to the caller, but the event has already joined the document in memory,
  // which the counts below depend on.
  const Result<void> failed = run_coroutine(journal.record(event_of("n", 2), state::kWriting));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), AppError("SNAPSHOT_FAILED", "Could not write a local file"));
  // The file still holds the complete earlier document.
  Json on_disk = *parse_json(testing::slurp(journal.path()));
  EXPECT_EQ(on_disk["state"], "validating");
  EXPECT_EQ(on_disk["events"].size(), 1u);
  // note drops the failure; the document still grows.
  run_coroutine(journal.note(event_of("n", 3), state::kVerifying));
  // Three events: the first was written, while the refused record and the note exist in memory
  // alone.
  EXPECT_EQ(journal.document()["events"].size(), 3u);

  *files.refuse = false;
  MUST(run_coroutine(journal.record(event_of("n", 4), state::kOutcomeUnknown)));
  on_disk = *parse_json(testing::slurp(journal.path()));
  // A record writes the whole document, so one successful write also brings the two missed events
  // to disk.
  EXPECT_EQ(on_disk, journal.document());
  ASSERT_EQ(on_disk["events"].size(), 4u);
  EXPECT_EQ(on_disk["events"][1]["state"], "writing");
  EXPECT_EQ(on_disk["state"], "outcomeUnknown");
}

TEST_F(JournalTest, TextThatIsNotUtf8NeverStopsAWrite) {
  Journal journal = make();
  // The lone byte E9 is not valid UTF-8 and has to become U+FFFD (EF BF BD), while the valid pair
  // C3 A9 after it must survive unchanged.
  MUST(run_coroutine(
      journal.record(event_of("name", std::string("Caf\xe9 \xc3\xa9")), state::kUninstalling)));
  // The second record serializes the first event again, so ill-formed text already in the document
  // must not make later writes fail either.
  MUST(run_coroutine(journal.record(event_of("next", "ok"), state::kVerifying)));
  const std::string text = testing::slurp(journal.path());
  EXPECT_NE(text.find("\"Caf\xEF\xBF\xBD \xc3\xa9\""), std::string::npos) << text;
}

// Keys that are not UTF-8 print as U+FFFD too: sorted by their original bytes, "\xc3" would
// come out before U+0400 and "\xff" beside a real U+FFFD, so the file would hold keys out of
// order and twice.
TEST_F(JournalTest, KeysThatAreNotUtf8ComeOutOnceAndInOrder) {
  Journal journal = make();
  // Two of the four keys, C3 and FF, are ill-formed and turn into U+FFFD, which the fourth key
  // already is. Three keys therefore fall together and two remain: U+0400 and U+FFFD.
  const Json ill_formed = {{"\xc3", 1}, {"\xd0\x80", 2}, {"\xff", 3}, {"\xef\xbf\xbd", 4}};
  MUST(run_coroutine(journal.record({{"requested", {{"apps", ill_formed}}}, {"\xfe", 5}},
                                    state::kVerifying)));
  const std::string text = testing::slurp(journal.path());
  const auto on_disk = parse_json(text);
  ASSERT_TRUE(on_disk);
  // Parsing would merge a repeated key and the dump would then be shorter, so equal text rules out
  // duplicates as well as wrong order.
  EXPECT_EQ(dump_disk(*on_disk), text);  // keys unique and in byte order, as printed
  const Json& event = (*on_disk)["events"][0];
  EXPECT_EQ(event.size(), 4u);  // "at", "requested", "state", U+FFFD
  EXPECT_TRUE(event.contains("\xef\xbf\xbd"));
  const Json& apps = event["requested"]["apps"];
  ASSERT_EQ(apps.size(), 2u);
  // D0 80 sorts before EF BF BD, so U+0400 comes first.
  EXPECT_EQ(apps.begin().key(), "\xd0\x80");
}

TEST_F(JournalTest, FailedBeforeWriteNotesTheReasonAndAnswersTheMessage) {
  Journal journal = make();
  MUST(run_coroutine(journal.record(Json::object(), state::kValidating)));
  // The reason goes into the journal and the message into the returned error; the two texts differ
  // here so that a mix-up would show.
  const AppError error = run_coroutine(failed_before_write(
      journal, "CONFLICT", "phone layout changed", "Phone layout changed; nothing was written"));
  EXPECT_EQ(error, AppError("CONFLICT", "Phone layout changed; nothing was written"));
  const Json on_disk = *parse_json(testing::slurp(journal.path()));
  EXPECT_EQ(on_disk["state"], "failedBeforeWrite");
  EXPECT_EQ(on_disk["events"][1]["reason"], "phone layout changed");
  EXPECT_FALSE(on_disk["events"][1].contains("message"));
}

}  // namespace
}  // namespace zpk::writer
