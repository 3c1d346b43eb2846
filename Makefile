# Entry points for people and CI. Every target does the machine set-up first:
# scripts/setup.sh installs what is missing (as root) or says what to install.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
# Extra package groups for scripts/setup.sh, e.g. SETUP_GROUPS=ci.
SETUP_GROUPS ?=

.PHONY: all setup configure build test bench demo install clean web web-test web-serve web-bench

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
# optimised build of its own, with an optimised 32-bit build beside it for
# the comparison of the two (its converters and encoder only).
BENCH_BUILD ?= build-bench
BENCH_BUILD_M32 ?= $(BENCH_BUILD)-m32
M32_FLAGS = -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_EXE_LINKER_FLAGS=-m32 \
  -DCMAKE_SHARED_LINKER_FLAGS=-m32 -DCMAKE_MODULE_LINKER_FLAGS=-m32
bench:
	@scripts/setup.sh bench m32 $(SETUP_GROUPS)
	PKG_CONFIG_LIBDIR=/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig \
	  cmake -S . -B $(BENCH_BUILD_M32) -DCMAKE_BUILD_TYPE=Release $(M32_FLAGS) \
	  -DVANDREL_TESTS=OFF -DVANDREL_FUZZ=OFF -DVANDREL_BENCHMARKS=ON
	cmake --build $(BENCH_BUILD_M32) -j $(JOBS) --target vandrel-forms-timing
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DVANDREL_BENCHMARKS=ON \
	  -DVANDREL_BENCH_I686_TIMING=$(abspath $(BENCH_BUILD_M32))/bin/vandrel-forms-timing $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target vandrel-bench
	$(BENCH_BUILD)/bin/vandrel-bench --summary

# The tour needs only the module and vandrel-run. Their build log goes to a
# file, and its end is shown only when the build fails.
DEMO_LOG = $(BUILD)/demo-build.log
demo: setup
	@mkdir -p $(BUILD)
	@echo "demo: building the module and vandrel-run (log in $(DEMO_LOG))"
	@{ cmake -S . -B $(BUILD) $(CMAKE_FLAGS) && \
	   cmake --build $(BUILD) -j $(JOBS) --target vandrel vandrel-run; } > $(DEMO_LOG) 2>&1 || \
	  { tail -n 40 $(DEMO_LOG) >&2; echo "demo: the build failed; the whole log is $(DEMO_LOG)" >&2; exit 1; }
	@echo "demo: $(BUILD)/bin/vandrel-run examples/tour.vrun"
	@$(BUILD)/bin/vandrel-run examples/tour.vrun

# The web target: the module as WebAssembly, the web host and the playground
# page, built with Debian's emscripten into its own folder; the page's editor
# and the browser tests' packages come from web/package-lock.json.
WEB_BUILD ?= build-web
WEB_PORT ?= 8022
# emcc's optimiser needs Debian's acorn, which node finds only here.
web web-test web-bench: export NODE_PATH := /usr/share/nodejs
web:
	@scripts/setup.sh web $(SETUP_GROUPS)
	cd web && { [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund; }
	emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
	  -DVANDREL_WITH_CURL=OFF -DVANDREL_FUZZ=OFF -DVANDREL_BENCHMARKS=ON \
	  -DVANDREL_GTEST_SOURCE_DIR=/usr/src/googletest -Dgtest_disable_pthreads=ON $(CMAKE_FLAGS)
	cmake --build $(WEB_BUILD) -j $(JOBS)

# The web tests: the converter and encoder comparisons under node, then the
# browser tests in headless Chromium (web/test/, puppeteer-core from the
# lockfile). The screenshot of the playground lands in $(WEB_BUILD)/artefacts.
# The page's start time is measured alone, after the other browser tests,
# which node runs side by side.
WEB_TIMED_TESTS := page_load.test.js
web-test: web
	ctest --test-dir $(WEB_BUILD) --output-on-failure --no-tests=error -j $(JOBS)
	cd web && VANDREL_WEB_BUILD=$(abspath $(WEB_BUILD)) node --test $(filter-out test/$(WEB_TIMED_TESTS),$(patsubst web/%,%,$(wildcard web/test/*.test.js)))
	cd web && VANDREL_WEB_BUILD=$(abspath $(WEB_BUILD)) node --test test/$(WEB_TIMED_TESTS)

# Serves the playground on 127.0.0.1 and prints its address.
web-serve: web
	node web/serve.js $(WEB_BUILD)/page $(WEB_PORT)

# The converters' and the encoder's speed, WebAssembly beside an optimised
# native build (the one make bench uses), judged line by line.
web-bench: web
	@scripts/setup.sh bench $(SETUP_GROUPS)
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DVANDREL_BENCHMARKS=ON $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target vandrel-forms-speed vandrel-forms-timing
	scripts/web-bench.sh $(BENCH_BUILD) $(WEB_BUILD)

# PREFIX defaults to CMake's (/usr/local).
install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf $(BUILD)
