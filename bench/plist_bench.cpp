// Reading, writing and canonically hashing a large icon state (15 pages of 24 items, a quarter of
// them folders of three pages), against libplist reading and writing the same bytes. Prints the
// time of each benchmark and, at the end, libplist's time divided by ours for each operation.
#include <cstdio>
#include <map>
#include <string>

#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include "plist/codec.h"
#include "snapshot/hashes.h"

namespace {

namespace plist = zpk::plist;

plist::Value app(int n, const char* prefix) {
  plist::Dict d;
  const std::string id = std::string(prefix) + std::to_string(n);
  d.entries.emplace_back("displayName", "App " + std::to_string(n));
  d.entries.emplace_back("bundleIdentifier", "com.example." + id);
  d.entries.emplace_back("displayIdentifier", "com.example." + id);
  d.entries.emplace_back("bundleVersion", std::to_string(100 + n % 17));
  d.entries.emplace_back("iconModDate", plist::Date{730000000.0 + n * 3.25});
  d.entries.emplace_back("iconType", "app");
  return d;
}

plist::Value icon_state() {
  plist::Array containers;
  plist::Array dock;
  for (int i = 0; i < 4; ++i) dock.push_back(app(i, "dock"));
  containers.push_back(std::move(dock));
  int n = 0;
  for (int p = 0; p < 15; ++p) {
    plist::Array page;
    for (int s = 0; s < 24; ++s) {
      if (s % 4 == 3) {
        plist::Array pages;
        for (int fp = 0; fp < 3; ++fp) {
          plist::Array folder_page;
          for (int k = 0; k < 9; ++k) folder_page.push_back(app(++n, "folder"));
          pages.push_back(std::move(folder_page));
        }
        plist::Dict folder;
        folder.entries.emplace_back("listType", "folder");
        folder.entries.emplace_back("displayName", "Folder " + std::to_string(p * 24 + s));
        folder.entries.emplace_back("iconLists", std::move(pages));
        page.push_back(std::move(folder));
      } else {
        page.push_back(app(++n, "app"));
      }
    }
    containers.push_back(std::move(page));
  }
  return containers;
}

const plist::Value& state() {
  static const plist::Value v = icon_state();
  return v;
}
const std::string& binary() {
  static const std::string b = *plist::write_binary(state());
  return b;
}
const std::string& xml() {
  static const std::string x = *plist::write_xml(state());
  return x;
}

void ours_read_binary(benchmark::State& s) {
  for (auto _ : s) {
    auto v = plist::read_binary(binary());
    if (!v) s.SkipWithError("could not read the file");
    benchmark::DoNotOptimize(v);
  }
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * binary().size()));
}
void libplist_read_binary(benchmark::State& s) {
  for (auto _ : s) {
    plist_t node = nullptr;
    plist_from_bin(binary().data(), static_cast<std::uint32_t>(binary().size()), &node);
    if (!node) s.SkipWithError("libplist could not read the file");
    plist_free(node);
  }
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * binary().size()));
}
void ours_write_binary(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(plist::write_binary(state()));
}
void libplist_write_binary(benchmark::State& s) {
  plist_t node = nullptr;
  plist_from_bin(binary().data(), static_cast<std::uint32_t>(binary().size()), &node);
  for (auto _ : s) {
    char* out = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(node, &out, &length);
    benchmark::DoNotOptimize(out);
    plist_to_bin_free(out);
  }
  plist_free(node);
}
void ours_read_xml(benchmark::State& s) {
  for (auto _ : s) {
    auto v = plist::read_xml(xml());
    if (!v) s.SkipWithError("could not read the file");
    benchmark::DoNotOptimize(v);
  }
}
void libplist_read_xml(benchmark::State& s) {
  for (auto _ : s) {
    plist_t node = nullptr;
    plist_from_xml(xml().data(), static_cast<std::uint32_t>(xml().size()), &node);
    if (!node) s.SkipWithError("libplist could not read the file");
    plist_free(node);
  }
}
void ours_write_xml(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(plist::write_xml(state()));
}
void libplist_write_xml(benchmark::State& s) {
  plist_t node = nullptr;
  plist_from_bin(binary().data(), static_cast<std::uint32_t>(binary().size()), &node);
  for (auto _ : s) {
    char* out = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(node, &out, &length);
    benchmark::DoNotOptimize(out);
    plist_to_xml_free(out);
  }
  plist_free(node);
}
void ours_canonical_hash(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(zpk::snapshot::canonical_hash(state()));
}
void ours_state_hash(benchmark::State& s) {
  for (auto _ : s) {
    benchmark::DoNotOptimize(zpk::snapshot::state_hash(*state().as_array()));
  }
}

BENCHMARK(ours_read_binary)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(libplist_read_binary)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(ours_write_binary)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(libplist_write_binary)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(ours_read_xml)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(libplist_read_xml)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(ours_write_xml)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(libplist_write_xml)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(ours_canonical_hash)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(ours_state_hash)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Console output as usual, and the median time per iteration of every benchmark kept by name.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median" && !r.error_occurred) {
        seconds[r.run_name.function_name] = r.GetAdjustedRealTime() / 1e6;  // microseconds
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("icon state: %zu bytes binary, %zu bytes XML\n", binary().size(), xml().size());
  plist_t check = nullptr;
  plist_from_bin(binary().data(), static_cast<std::uint32_t>(binary().size()), &check);
  if (!check) {
    std::fprintf(stderr, "libplist cannot read our binary form\n");
    return 1;
  }
  plist_free(check);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nlibplist time / our time (above 1: we are faster)\n");
  for (const char* op : {"read_binary", "write_binary", "read_xml", "write_xml"}) {
    const auto ours = reporter.seconds.find(std::string("ours_") + op);
    const auto theirs = reporter.seconds.find(std::string("libplist_") + op);
    if (ours == reporter.seconds.end() || theirs == reporter.seconds.end()) continue;
    std::printf("  %-13s ours %9.1f us  libplist %9.1f us  ratio %.2f\n", op, ours->second * 1e6,
                theirs->second * 1e6, theirs->second / ours->second);
  }
  benchmark::Shutdown();
  return 0;
}
