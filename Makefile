# The two commands of the README. Both install what is missing first.
#   make run    builds the release configuration and starts Cobbleton
#   make test   builds the test configuration and runs every suite

JOBS ?= $(shell nproc)
BACKEND_URL ?=
BACKEND_KEY ?=
SITE_URL ?=

.PHONY: run test setup build-release build-test clean

setup:
	@scripts/setup.sh

build-release: setup
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DZPK_BACKEND_URL="$(BACKEND_URL)" -DZPK_BACKEND_KEY="$(BACKEND_KEY)" -DZPK_SITE_URL="$(SITE_URL)"
	cmake --build build/release -j $(JOBS)

run: build-release
	./build/release/cobbleton

build-test: setup
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZPK_TEST_BUILD=ON
	cmake --build build/test -j $(JOBS)

test: build-test
	ctest --test-dir build/test --output-on-failure -j $(JOBS)

clean:
	rm -rf build
