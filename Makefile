# SPDX-License-Identifier: Apache-2.0
# Front door over the CMake presets. Every target installs what is missing
# first (Debian packages, through scripts/install-deps.sh).
PRESET ?= default
WERROR ?= OFF
JOBS ?= $(shell nproc)
BUILD := build/$(PRESET)

.PHONY: all deps deps-demo deps-release fuzz-long configure build test test-fast expected demo bench bench-smoke release reproducible clean

all: build

deps:
	@sh scripts/install-deps.sh

deps-demo:
	@sh scripts/install-deps.sh demo

deps-release:
	@sh scripts/install-deps.sh release

configure: deps
	@cmake --preset $(PRESET) -DVXDMP_WERROR=$(WERROR) >/dev/null

build: configure
	@cmake --build --preset $(PRESET)

# Runs every test.
test: build
	@ctest --preset $(PRESET) --parallel $(JOBS)

# Writes the tests' whole expected outputs (tests/data/) from this build's
# run; review them with git diff tests/data before committing.
expected: build
	@VXDMP_UPDATE_EXPECTED=1 ctest --preset $(PRESET) --parallel $(JOBS) --label-exclude slow >/dev/null || true
	@git status --short tests/data

# Every test but those labelled slow, for a quick round while working.
test-fast: build
	@ctest --preset $(PRESET) --parallel $(JOBS) --label-exclude slow

# The main job: the multipath devices and paths of the example topology.
# Builds only what that needs, in build/demo.
demo: deps-demo
	@cmake --preset demo >/dev/null
	@cmake --build --preset demo --target mpio-probe
	@build/demo/bin/mpio-probe --simulate list

# Every benchmark, with the table of figures (median, least and greatest of
# the pairs' ratios); raw results and figures as JSON.
bench: build
	@$(BUILD)/bin/vxdmp_bench \
		--benchmark_out=$(BUILD)/bench.json --benchmark_out_format=json \
		--ratios_out=$(BUILD)/bench-ratios.json

# Each benchmark with one pair, as CI's smoke test: its figures mean nothing.
bench-smoke: build
	@$(BUILD)/bin/vxdmp_bench --pairs=1 --ratios_out=$(BUILD)/bench-ratios.json

# Every fuzz target for FUZZ_SECONDS (900 by default), all at once; prints
# each one's executions.
FUZZ_SECONDS ?= 900
fuzz-long: deps
	@sh scripts/fuzz.sh $(FUZZ_SECONDS)

# Tarballs for every supported system, in both string ABIs: build/release/.
release: deps-release
	@sh scripts/release.sh

# The release made again from a clone in another folder, compared byte for
# byte.
reproducible: deps-release
	@sh scripts/check-reproducible.sh

clean:
	rm -rf build
