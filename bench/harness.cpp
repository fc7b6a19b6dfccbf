/*
 * Reads the options, picks rows by title and turns each into one line of JSON, or runs a single
 * contender untimed for a profiler. bench_main leads: it hands a chosen row to measure, which
 * settles one Reading for the whole row, sizes every contender with batch_size and then collects
 * the rounds' samples. Sizing and sampling both time through batch, so a preparation is left out
 * of the two in the same way. Rows are measured one after another and share nothing but the
 * options.
 */
#include "harness.h"

#include <time.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string_view>

#include "core/json.h"

namespace zpk::bench {

double seconds_of(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

namespace {

struct Options {
  std::string json_path;
  int rounds = 15;
  double batch_seconds = 0.05;
  std::string only;
  std::string profile;
  int iterations = 20;
};

double now(Clock clock) {
  return seconds_of(clock == Clock::Wall        ? CLOCK_MONOTONIC
                    : clock == Clock::ThreadCpu ? CLOCK_THREAD_CPUTIME_ID
                                                : CLOCK_PROCESS_CPUTIME_ID);
}

const char* clock_name(Clock clock) {
  switch (clock) {
    case Clock::Wall:
      return "wall";
    case Clock::ThreadCpu:
      return "thread cpu";
    case Clock::ProcessCpu:
      return "process cpu";
  }
  return "wall";
}

// What a row's times are read from.
using Reading = std::function<double()>;

Reading reading_of(const Row& row) {
  if (row.meter) return row.meter->read;
  return [clock = row.clock] { return now(clock); };
}

// The time per iteration of a batch of n iterations; with a preparation, the sum of the
// iterations' own times.
double batch(const Contender& c, const Reading& read, long n) {
  // Here the clock is read twice for the whole batch, so the cost of reading it is spread over n
  // iterations. The loop below reads it twice per iteration, and that cost stays in each one's
  // time.
  if (!c.prepare) {
    const double start = read();
    for (long i = 0; i < n; ++i) c.once();
    return (read() - start) / static_cast<double>(n);
  }
  double total = 0;
  for (long i = 0; i < n; ++i) {
    c.prepare();
    const double start = read();
    c.once();
    total += read() - start;
  }
  return total / static_cast<double>(n);
}

// Iterations enough for one batch to take at least `seconds`, found by doubling from one.
long batch_size(const Contender& c, const Reading& clock, double seconds) {
  long n = 1;
  for (;;) {
    const double per = batch(c, clock, n);
    // A trial of a quarter of the target is long enough to scale up from. At 1 ms per iteration
    // and a target of 0.05 s, the trials of 1, 2, 4 and 8 fall short of 12.5 ms, the one of 16
    // passes, and the size becomes about 50. The cap on n ends the doubling when the clock hardly
    // moves, and the 1e-9 keeps the division finite.
    if (per * static_cast<double>(n) >= seconds / 4 || n >= (1L << 30)) {
      return std::max(1L, static_cast<long>(std::ceil(seconds / std::max(per, 1e-9))));
    }
    n *= 2;
  }
}

// Accepts a text only if the whole of it is a number above zero: "15x" fails because parsing stops
// before the x, and "0" fails the last test. A number too large for the type of `out` fails
// through ec.
bool number(std::string_view text, auto& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out > 0;
}

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  // Element 0 is skipped as the program's name. A caller with arguments of its own passes a
  // shifted argv, as device_bench does with argv + 2, where its last folder stands in that place.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Every option takes a value, so a last argument standing alone is refused before its name is
    // looked at.
    if (i + 1 >= argc) {
      std::cerr << "option " << arg << " needs a value\n";
      return std::nullopt;
    }
    const std::string_view value = argv[++i];
    bool ok = true;
    if (arg == "--json") {
      o.json_path = value;
    } else if (arg == "--rounds") {
      ok = number(value, o.rounds);
    } else if (arg == "--batch") {
      ok = number(value, o.batch_seconds);
    } else if (arg == "--only") {
      o.only = value;
    } else if (arg == "--profile") {
      o.profile = value;
    } else if (arg == "--iterations") {
      ok = number(value, o.iterations);
    } else {
      std::cerr << "unknown option " << arg << "\n";
      return std::nullopt;
    }
    if (!ok) {
      std::cerr << "bad value for " << arg << ": " << value << "\n";
      return std::nullopt;
    }
  }
  return o;
}

Json measure(const Row& row, const Options& o) {
  const Reading clock = reading_of(row);
  std::vector<long> sizes;
  for (const Contender& c : row.contenders) {
    // The warming iteration needs its preparation too, or it would run in a state that the timed
    // iterations never see.
    if (c.prepare) c.prepare();
    c.once();  // warm caches and allocator before sizing
    sizes.push_back(batch_size(c, clock, o.batch_seconds));
  }
  // Samples are keyed by name, so the contenders of a row need different names; two alike would
  // pour their times into one list.
  std::map<std::string, std::vector<double>> samples;
  const std::size_t n = row.contenders.size();
  for (int round = 0; round < o.rounds; ++round) {
    for (std::size_t k = 0; k < n; ++k) {
      // Odd rounds walk the contenders backwards: with three of them, round 1 runs 2, 1, 0. The
      // size is looked up by i, so it stays with its contender whatever the order.
      const std::size_t i = round % 2 == 0 ? k : n - 1 - k;
      const Contender& c = row.contenders[i];
      samples[c.name].push_back(batch(c, clock, sizes[i]));
    }
  }
  Json line = {
      {"title", row.title},
      {"clock", row.meter ? row.meter->name : clock_name(row.clock)},
      {"unit", "s"},
      {"rounds", o.rounds},
      {"samples", samples},
      {"figure",
       {{"numerator", row.figure.numerator},
        {"denominator", row.figure.denominator},
        {"reading", row.figure.reading}}},
  };
  for (std::size_t i = 0; i < n; ++i) {
    // This array keeps the row's own order, which the samples lose because their map sorts by
    // name.
    line["contenders"].push_back(row.contenders[i].name);
    line["iterations"][row.contenders[i].name] = sizes[i];
  }
  // A row without a goal has no such key at all, rather than a null one.
  if (row.goal) line["goal"] = {{"op", row.goal->op}, {"value", row.goal->value}};
  return line;
}

// The loop of --profile, kept out of line so that callgrind can count it alone
// (--toggle-collect='*profile_loop*').
[[gnu::noinline]] void profile_loop(const Contender& c, int iterations) {
  for (int i = 0; i < iterations; ++i) {
    if (c.prepare) c.prepare();
    c.once();
  }
}

}  // namespace

int bench_main(int argc, char** argv, const std::vector<Row>& rows) {
  const std::optional<Options> o = parse(argc, argv);
  if (!o) return 1;
  try {
    if (!o->profile.empty()) {
      for (const Row& row : rows) {
        // The default, an empty text, is found in every title and so selects all rows.
        if (row.title.find(o->only) == std::string::npos) continue;
        for (const Contender& c : row.contenders) {
          if (c.name == o->profile) profile_loop(c, o->iterations);
        }
      }
      return 0;
    }
    std::ofstream file;
    if (!o->json_path.empty()) {
      // Opened before the first row is measured, so that a path that cannot be written fails at
      // once and not after the work.
      file.open(o->json_path, std::ios::app);
      if (!file) {
        std::cerr << "cannot write " << o->json_path << "\n";
        return 1;
      }
    }
    std::ostream& out = o->json_path.empty() ? std::cout : file;
    for (const Row& row : rows) {
      if (row.title.find(o->only) == std::string::npos) continue;
      std::cerr << "  " << row.title << "\n";
      // Flushed row by row, so the lines already measured survive when a later contender throws
      // and ends the run. Progress goes to standard error, which keeps standard output pure JSON.
      out << dump_compact(measure(row, *o)) << "\n" << std::flush;
    }
  } catch (const std::exception& e) {
    std::cerr << "benchmark failed: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace zpk::bench
