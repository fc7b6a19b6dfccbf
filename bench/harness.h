// Side-by-side measurement for the benchmark programs.
//
// A row names two or more contenders, each one iteration of some work (ours, and a peer doing
// the same work), and how its figure is formed: the ratio of two contenders' times per
// iteration, or one contender's time. The harness sizes a batch of iterations per contender,
// then runs rounds in which every contender runs one batch, the order turning from round to
// round (A B, B A, ...), so that the machine's drift and the other load on it fall on all
// contenders alike. Every round's time per iteration of every contender is written out as one
// JSON line per row; bench/run.py forms the figures (the median over rounds of the per-round
// ratio, with the quartiles as its spread) and prints the table.
//
// A benchmark program builds its rows and hands them to bench_main, which reads the common
// options:
//   --json FILE          append the rows' JSON lines to FILE (without it: standard output)
//   --rounds N           rounds per row (default 15)
//   --batch SECONDS      the least time of one contender's batch (default 0.05)
//   --only TEXT          only the rows whose title holds TEXT
//   --profile NAME       no timing: run contender NAME of the chosen rows --iterations times
//                        (default 20), for callgrind (--toggle-collect='*profile_loop*' counts
//                        those iterations alone) or perf
//   --iterations N
#pragma once

#include <time.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zpk::bench {

// Which time a row measures. Thread CPU time leaves out the time the thread waits for a
// processor, which makes it the steadiest figure on a loaded machine for work that stays on
// the calling thread; process CPU time counts every thread of this process.
enum class Clock { Wall, ThreadCpu, ProcessCpu };

struct Contender {
  std::string name;
  std::function<void()> once;  // one iteration; a failure throws std::runtime_error
  // When given, runs before every iteration, outside the measured time (emptying a cache that
  // the iteration fills, say); each iteration is then timed on its own.
  std::function<void()> prepare = {};
};

// A reading of some other clock than the three above, in seconds: the processor time of a peer
// process, say. `name` is written out as the row's clock.
struct Meter {
  std::string name;
  std::function<double()> read;
};

// The figure of a row: numerator's time / denominator's time, per round; without a
// denominator, the numerator's time itself.
struct Figure {
  std::string numerator;
  std::string denominator;
  std::string reading;  // how a ratio reads, e.g. "faster" or "of the raw transfer"
};

// The bar to reach: the figure must be at least (">=") or under ("<") the value; a ratio's value
// is a plain number, a time's is in seconds.
struct Goal {
  std::string op;
  double value = 0;
};

struct Row {
  std::string title;
  std::vector<Contender> contenders;
  Figure figure;
  std::optional<Goal> goal;
  Clock clock = Clock::ThreadCpu;
  std::optional<Meter> meter = std::nullopt;  // when given, measures in place of `clock`
};

// Measures the rows as the options say and writes their JSON lines. Returns the exit status:
// 0, or 1 with a message on the standard error stream (a bad option, a contender that failed).
int bench_main(int argc, char** argv, const std::vector<Row>& rows);

// The reading of `clock` (CLOCK_MONOTONIC, a process's processor clock, ...) in seconds.
double seconds_of(clockid_t clock);

}  // namespace zpk::bench
