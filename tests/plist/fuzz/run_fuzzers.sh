#!/usr/bin/env bash
# Builds the fuzzing targets of the property-list readers with clang and runs each one for a
# bounded time, all at once, from a fresh copy of the seed corpus. Fails on any crash, leak,
# sanitizer report or broken round trip.
#   run_fuzzers.sh BUILD_FOLDER [SECONDS]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$1
seconds=${2:-20}

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j 4 >"$build.build.log" 2>&1 || { cat "$build.build.log"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pids=()
names=(read read_binary read_xml read_ascii)
for name in "${names[@]}"; do
  corpus="$work/corpus_$name"
  mkdir -p "$corpus" "$work/artifacts_$name"
  cp "$root"/tests/snapshot/fixtures/*.bplist "$root"/tests/snapshot/fixtures/*.xml \
    "$here"/seeds/* "$corpus"/
  (cd "$work" && "$build/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$work/artifacts_$name/" \
    "$corpus" >"$work/$name.log" 2>&1) &
  pids+=($!)
done

failed=0
for i in "${!names[@]}"; do
  if ! wait "${pids[$i]}"; then
    failed=1
    echo "fuzz_${names[$i]} failed:"
    tail -n 60 "$work/${names[$i]}.log"
    for artifact in "$work/artifacts_${names[$i]}"/*; do
      [ -e "$artifact" ] && { echo "input ($artifact):"; od -c "$artifact" | head -20; }
    done
  else
    echo "fuzz_${names[$i]}: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/${names[$i]}.log")"
  fi
done
exit $failed
