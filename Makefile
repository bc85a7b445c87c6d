# Makefile - the README's commands; the real build is CMake.
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
WERROR ?= OFF
CMAKE_FLAGS ?=
# make bench BENCH_ROWS=per-unit,sizes: only those rows (see bench/bench.py --only)
BENCH_ROWS ?=

.PHONY: all deps build test test-lean demo bench test-arm test-device test-lava test-sanitize fuzz test-hostile install clean

all: build

deps:
	@scripts/deps.sh test

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ_WERROR=$(WERROR) $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# The suite against the lean configuration (cmake/qzLean.cmake): the tests of
# the parts it leaves out skip or are not built.
test-lean: deps
	cmake -C cmake/qzLean.cmake -S . -B build-lean -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build build-lean -j $(JOBS)
	cd build-lean && ctest --output-on-failure -j $(JOBS) --timeout 300

demo: build
	@scripts/demo.sh $(BUILD)

bench:
	@scripts/bench.sh $(if $(BENCH_ROWS),--only $(BENCH_ROWS))

test-arm:
	@scripts/test-arm.sh

test-device:
	@scripts/test-device.sh

test-lava:
	@scripts/test-lava.sh

test-sanitize:
	@scripts/test-sanitize.sh

fuzz:
	@scripts/fuzz.sh

test-hostile: build
	@scripts/test-hostile.sh $(BUILD)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) build-*
