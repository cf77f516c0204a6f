# SPDX-License-Identifier: GPL-3.0-or-later
# The two commands of the README: `make run` and `make test`. Both run scripts/setup first.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
export XDG_RUNTIME_DIR ?= $(shell d=/tmp/ravik-runtime-$$(id -u); mkdir -p $$d; chmod 700 $$d; echo $$d)

.PHONY: setup run test test-fast bench fuzz clean

setup:
	@bash scripts/setup

# Builds only what it runs: the client, the stand-in core and helper, and the script engine.
RUN_TARGETS := ravik TarnixCore PellowHelperService $(if $(wildcard .cache/quickjs-2021-03-27/quickjs.c),quickjs)
run: setup
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j$(JOBS) --target $(RUN_TARGETS)
	./build/dev/bin/ravik

# Every test, twice: an optimised build with warnings as errors, then the sanitizer build.
test: setup
	cmake --preset ci >/dev/null
	cmake --build --preset ci -j$(JOBS)
	ctest --preset ci -j$(JOBS)
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j$(JOBS)
	ctest --preset asan -j$(JOBS)

# The optimised half only, for quick rounds while working.
test-fast: setup
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j$(JOBS)
	ctest --preset dev -j$(JOBS)

bench: setup
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j$(JOBS)
	@for b in build/dev/bench/bench_*; do [ -x "$$b" ] && { echo "== $$b"; "$$b"; }; done

fuzz: setup
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j$(JOBS)
	@for f in build/fuzz/fuzz/fuzz_*; do [ -x "$$f" ] && { echo "== $$f"; "$$f" -max_total_time=$${FUZZ_SECONDS:-60}; }; done

clean:
	rm -rf build
