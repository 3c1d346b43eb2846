# Entry points for people and CI. Every target does the machine set-up first:
# scripts/setup.sh installs what is missing (as root) or says what to install.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
# Extra package groups for scripts/setup.sh, e.g. SETUP_GROUPS=ci.
SETUP_GROUPS ?=

.PHONY: all setup configure build test bench demo install clean

all: build

setup:
	@scripts/setup.sh $(SETUP_GROUPS)

configure: setup
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

# The benchmarks against their peers, one line per speed goal, from an
# optimised build of its own.
BENCH_BUILD ?= build-bench
bench:
	@scripts/setup.sh bench $(SETUP_GROUPS)
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DVANDREL_BENCHMARKS=ON $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target vandrel-bench
	$(BENCH_BUILD)/bin/vandrel-bench --summary

demo: build
	@test -x $(BUILD)/bin/vandrel-run || \
	  { echo "demo: $(BUILD)/bin/vandrel-run is not built (tools/vandrel-run/ has no build yet)" >&2; exit 1; }
	$(BUILD)/bin/vandrel-run examples/tour.vrun

# PREFIX defaults to CMake's (/usr/local).
install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf $(BUILD)
