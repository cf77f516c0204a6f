# SPDX-License-Identifier: GPL-3.0-or-later
# The two commands of the README: `make run` and `make test`. Both run scripts/setup first.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
# The tests mostly wait (for servers, the core, timers): twice as many run as there are cores.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
# Compiler cache: paths below the source folder hash as relative ones, so every clone on the
# machine shares the cache; room for the three build folders.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= true
export CCACHE_MAXSIZE ?= 12G
# rcc writes each resource's modification time into its source, and a fresh clone gives every file
# a new one: one fixed time (2025-01-01) keeps the resource objects in the cache too.
export QT_RCC_SOURCE_DATE_OVERRIDE ?= 1735689600

.PHONY: setup run test test-fast format bench fuzz clean

setup:
	@bash scripts/setup

# The client of the dev build against the demo panel, which runs for as long as the client does.
# Builds only what it runs: the client, the stand-in core and helper, the demo panel and the
# script engine. The client needs a display: that comes first, before the set-up and the build.
RUN_TARGETS := ravik TarnixCore PellowHelperService demo-panel $(if $(wildcard .cache/quickjs-2021-03-27/quickjs.c),quickjs)
run:
	@bash scripts/run-demo --check-display
	@bash scripts/setup
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j$(JOBS) --target $(RUN_TARGETS)
	@bash scripts/run-demo build/dev

# Every test, twice: an optimised build with warnings as errors, then the sanitizer build; the
# format and qmllint check between them.
test: setup
	cmake --preset ci >/dev/null
	cmake --build --preset ci -j$(JOBS)
	bash scripts/check-format build/ci
	ctest --preset ci -j$(TEST_JOBS)
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j$(JOBS)
	ctest --preset asan -j$(TEST_JOBS)

# The optimised half only, for quick rounds while working.
test-fast: setup
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j$(JOBS)
	ctest --preset dev -j$(TEST_JOBS)

# clang-format over the C++ files.
format:
	bash scripts/format

# Every bench, each run even after one has failed; a bench fails when it missed a goal or could not
# measure, and the target then names them and fails.
bench: setup
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j$(JOBS)
	@failed=; for b in build/dev/bench/bench_*; do [ -x "$$b" ] || continue; echo "== $$b"; \
	  "$$b" || failed="$$failed $${b##*/}"; done; \
	  if [ -n "$$failed" ]; then echo "bench: goal missed or not measured in$$failed" >&2; exit 1; fi; \
	  echo "bench: every goal met"

fuzz: setup
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j$(JOBS) --target fuzzers
	@failed=; for f in build/fuzz/fuzz/fuzz_*; do [ -x "$$f" ] || continue; echo "== $$f"; \
	  mkdir -p build/fuzz/corpus/$${f##*/}; \
	  "$$f" -max_total_time=$${FUZZ_SECONDS:-60} build/fuzz/corpus/$${f##*/} fuzz/corpus/$${f##*/} \
	    || failed="$$failed $${f##*/}"; done; \
	  if [ -n "$$failed" ]; then echo "fuzz: findings in$$failed" >&2; exit 1; fi

clean:
	rm -rf build
