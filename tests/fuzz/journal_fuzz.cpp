// libFuzzer target of the journal writer: any text in, a well-formed journal out. The input is a
// head and up to kMaxEvents events, separated by kEventSeparator; the head is the kind and the
// consent text, an event its state followed by keys and values, all separated by kSeparator (a
// value is the value's JSON when the part reads as JSON, else the part as text). Each event is
// recorded in turn, and after every record the file is read back: it must be the on-disk form of
// the JSON it parses to (keys unique and in byte order, two-space indentation, no final newline),
// hold the document's five members and one event per record, each with its time and state, and
// give back unchanged every text that went in as well-formed UTF-8.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include "core/json.h"
#include "paths/path_text.h"
#include "target_support.h"
#include "writer/journal.h"

namespace {

namespace fs = std::filesystem;
using namespace zpk;

using fuzz::take_part;

constexpr std::string_view kEventSeparator = "\n==8<==\n";
constexpr std::string_view kDeviceRef = "dev-0123456789ab";
constexpr std::size_t kMaxEvents = 8;

fs::path data_folder;
asio::thread_pool* pool = nullptr;

Json value_of(std::string_view part) {
  if (auto parsed = parse_json(part)) return std::move(*parsed);
  return std::string(part);
}

struct Event {
  std::string state;
  Json fields = Json::object();  // as the caller hands it to the journal
  // The fields that must come back as they are: key and value well-formed UTF-8, and no U+FFFD
  // in the key (a key that is not UTF-8 is written as such a one, and may take its place).
  Json expected = Json::object();
};

Event read_event(std::string_view text) {
  Event event;
  event.state = take_part(text);
  while (!text.empty()) {
    const std::string key(take_part(text));
    const std::string_view value = take_part(text);
    event.fields[key] = value_of(value);
    if (paths::is_valid_utf8(key) && paths::is_valid_utf8(value) &&
        key.find("\xef\xbf\xbd") == std::string::npos) {
      event.expected[key] = value_of(value);
    } else {
      event.expected.erase(key);
    }
  }
  // Recording sets these two.
  event.expected.erase("at");
  event.expected.erase("state");
  return event;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The one journal file of the device; aborts when there is none or more than one.
fs::path journal_file() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(data_folder / "devices" / kDeviceRef / "journal")) {
    files.push_back(entry.path());
  }
  if (files.size() != 1) std::abort();
  return files.front();
}

// Aborts unless `back`, read from the file, holds `text` exactly when it is well-formed UTF-8,
// and some text otherwise.
void check_text(const Json& back, std::string_view text) {
  if (!back.is_string()) std::abort();
  if (paths::is_valid_utf8(text) && back.get<std::string>() != text) std::abort();
}

void check_file(const std::string& kind, const std::string& consent,
                const std::vector<Event>& events, std::size_t recorded) {
  const std::string bytes = read_file(journal_file());
  const auto document = parse_json(bytes);
  if (!document || !document->is_object() || dump_disk(*document) != bytes) std::abort();
  if (document->size() != 5) std::abort();
  check_text(document->at("kind"), kind);
  check_text(document->at("consent"), consent);
  if (!document->at("operationId").is_string()) std::abort();
  const Json& written = document->at("events");
  if (!written.is_array() || written.size() != recorded) std::abort();
  for (std::size_t i = 0; i < recorded; ++i) {
    const Json& event = written[i];
    if (!event.is_object() || !event.contains("at") || !event["at"].is_string()) std::abort();
    check_text(event.at("state"), events[i].state);
    for (const auto& [key, value] : events[i].expected.items()) {
      if (!event.contains(key) || event[key] != value) std::abort();
    }
  }
  check_text(document->at("state"), events[recorded - 1].state);
}

asio::awaitable<void> write_journal(std::string kind, std::string consent,
                                    std::vector<Event> events) {
  writer::Journal journal(writer::JournalEnv{.pool = pool}, std::string(kDeviceRef), kind, consent);
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (!co_await journal.record(events[i].fields, events[i].state)) std::abort();
    check_file(kind, consent, events, i + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Journals are forced to disk after every record; in memory that costs nothing.
  std::error_code ec;
  data_folder = fuzz::own_folder(fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm")
                                                                  : fs::temp_directory_path());
  ::setenv("ZPK_LAB_DATA_DIR", data_folder.c_str(), 1);
  pool = new asio::thread_pool(1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view head = take_part(rest, kEventSeparator);
  const std::string kind(take_part(head));
  const std::string consent(take_part(head));
  std::vector<Event> events;
  while (!rest.empty() && events.size() < kMaxEvents) {
    events.push_back(read_event(take_part(rest, kEventSeparator)));
  }
  if (events.empty()) return 0;

  asio::io_context io;
  asio::co_spawn(io, write_journal(kind, consent, std::move(events)),
                 [](std::exception_ptr thrown) {
                   if (thrown) std::rethrow_exception(thrown);  // the writer reports failures as values
                 });
  io.run();
  std::error_code ec;
  fs::remove_all(data_folder / "devices", ec);
  return 0;
}
