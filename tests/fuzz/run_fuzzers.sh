#!/usr/bin/env bash
# Builds the fuzzing targets with clang and runs them. Fails on any crash, leak, sanitizer
# report, broken round trip or time-out of a target.
#   run_fuzzers.sh build BUILD_FOLDER                  configure and build every target
#   run_fuzzers.sh run BUILD_FOLDER SECONDS TARGET...  run these targets for SECONDS each
#   run_fuzzers.sh all BUILD_FOLDER SECONDS            build, then run every target built
# Targets run $FUZZ_JOBS at a time (default 4). Each target keeps its corpus in
# BUILD_FOLDER/corpus/<target> (started from the seeds) and crash inputs in
# BUILD_FOLDER/artifacts/<target>.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

build() {
  local folder=$1
  # A build folder configured from another source folder (an older layout of these tests) is
  # made again from scratch; its corpora go with it.
  if [ -f "$folder/CMakeCache.txt" ] &&
     ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$here/project" "$folder/CMakeCache.txt"; then
    rm -rf "$folder"
  fi
  mkdir -p "$folder"
  CC=clang CXX=clang++ cmake -S "$here/project" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    >"$folder/configure.log" 2>&1 || { cat "$folder/configure.log"; exit 1; }
  cmake --build "$folder" -j "${FUZZ_JOBS:-4}" >"$folder/build.log" 2>&1 ||
    { cat "$folder/build.log"; exit 1; }
}

# The seed inputs of a target.
seeds() {
  case $1 in
    plist_*) echo "$root"/tests/snapshot/fixtures/*.bplist "$root"/tests/snapshot/fixtures/*.xml \
                  "$here"/seeds/plist/* ;;
    *) echo "$here/seeds/$1"/* ;;
  esac
}

run_one() {
  local folder=$1 seconds=$2 name=$3
  local corpus="$folder/corpus/$name" artifacts="$folder/artifacts/$name" log="$folder/$name.log"
  [ -x "$folder/fuzz_$name" ] || { echo "no fuzzing target $name"; return 1; }
  mkdir -p "$corpus" "$artifacts"
  # shellcheck disable=SC2046
  cp $(seeds "$name") "$corpus"/
  if (cd "$folder" && "./fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" \
        >"$log" 2>&1); then
    echo "fuzz_$name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log")"
    return 0
  fi
  echo "fuzz_$name failed:"
  tail -n 60 "$log"
  for artifact in "$artifacts"/*; do
    [ -e "$artifact" ] && { echo "input ($artifact):"; od -c "$artifact" | head -20; }
  done
  return 1
}

run() {
  local folder=$1 seconds=$2
  shift 2
  local jobs=${FUZZ_JOBS:-4} failed=0 pids=() names=()
  for name in "$@"; do
    run_one "$folder" "$seconds" "$name" &
    pids+=($!)
    names+=("$name")
    if ((${#pids[@]} >= jobs)); then
      wait "${pids[0]}" || failed=1
      pids=("${pids[@]:1}")
    fi
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  return $failed
}

case ${1:-} in
  build) build "$2" ;;
  run) run "$2" "$3" "${@:4}" ;;
  all)
    build "$2"
    targets=()
    for binary in "$2"/fuzz_*; do targets+=("${binary##*/fuzz_}"); done
    run "$2" "$3" "${targets[@]}"
    ;;
  *) echo "usage: run_fuzzers.sh build|run|all BUILD_FOLDER [SECONDS [TARGET...]]" >&2; exit 2 ;;
esac
