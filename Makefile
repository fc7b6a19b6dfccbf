# The two commands of the README, and the benchmarks. All install what is missing first.
#   make run    builds the release configuration and starts Cobbleton
#   make test   builds the test configuration and runs every suite
#   make bench  builds the benchmarks in the release configuration and runs them, printing one
#               table (BENCH_ARGS="--rounds N --only TEXT" narrows a run), the front end's
#               editor model in Chromium among them
#   make fuzz   builds the fuzzing targets (clang) and runs each for FUZZ_SECONDS, JOBS at a time

JOBS ?= $(shell nproc)
BENCH_ARGS ?=
FUZZ_SECONDS ?= 600
BACKEND_URL ?=
BACKEND_KEY ?=
SITE_URL ?=
UPDATE_ENDPOINT ?=
UPDATE_PUBKEY ?=

.PHONY: run test bench fuzz setup build-release build-test build-release-check clean

setup:
	@scripts/setup.sh

build-release: setup
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DZPK_BACKEND_URL="$(BACKEND_URL)" -DZPK_BACKEND_KEY="$(BACKEND_KEY)" -DZPK_SITE_URL="$(SITE_URL)" \
	  -DZPK_UPDATE_ENDPOINT="$(UPDATE_ENDPOINT)" -DZPK_UPDATE_PUBKEY="$(UPDATE_PUBKEY)"
	cmake --build build/release -j $(JOBS)

run: build-release
	./build/release/cobbleton

build-test: setup
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZPK_TEST_BUILD=ON
	cmake --build build/test -j $(JOBS)

# The optimiser warns about things the test build never sees, and warnings are errors: the test
# run compiles the release configuration too (without build settings, in a folder of its own), so
# that `make run` cannot break unnoticed.
build-release-check: setup
	cmake -S . -B build/release-check -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build/release-check -j $(JOBS)

test: build-test build-release-check
	ctest --test-dir build/test --output-on-failure -j $(JOBS)

bench: setup
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZPK_BENCH=ON
	cmake --build build/bench -j $(JOBS) --target benchmarks
	python3 bench/run.py build/bench $(BENCH_ARGS)

fuzz: setup
	FUZZ_JOBS=$(JOBS) tests/fuzz/run_fuzzers.sh all build/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build
