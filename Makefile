# Front door over the CMake presets. Every target installs what is missing
# first (Debian packages, through scripts/install-deps.sh).
PRESET ?= default
WERROR ?= OFF
BUILD := build/$(PRESET)

.PHONY: all deps configure build test demo bench bench-smoke clean

all: build

deps:
	@sh scripts/install-deps.sh

configure: deps
	@cmake --preset $(PRESET) -DVXDMP_WERROR=$(WERROR) >/dev/null

build: configure
	@cmake --build --preset $(PRESET)

# Runs every test.
test: build
	@ctest --preset $(PRESET) --parallel 4

# The main job: the multipath devices and paths of the example topology.
demo: build
	@$(BUILD)/bin/mpio-probe --simulate list

# Every benchmark, with the ratio table; raw results and ratios as JSON.
bench: build
	@$(BUILD)/bin/vxdmp_bench --benchmark_min_time=3 \
		--benchmark_out=$(BUILD)/bench.json --benchmark_out_format=json \
		--ratios_out=$(BUILD)/bench-ratios.json

# Each benchmark once, as CI's smoke test.
bench-smoke: build
	@$(BUILD)/bin/vxdmp_bench --benchmark_min_time=0 --ratios_out=$(BUILD)/bench-ratios.json

clean:
	rm -rf build
