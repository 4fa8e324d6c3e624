# Front door for newcomers: `make run` runs the example simulation (`make
# view` shows it in the windowed viewer),
# `make test` builds and runs every test, `make bench` runs the benchmarks.
# SANITIZE=1 builds with AddressSanitizer and UndefinedBehaviorSanitizer.

JOBS ?= $(shell nproc)
ifeq ($(SANITIZE),1)
BUILD ?= build-asan
CMAKE_FLAGS += -DORVEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DORVEX_BENCH=OFF
else
BUILD ?= build
CMAKE_FLAGS += -DCMAKE_BUILD_TYPE=RelWithDebInfo
endif
EXAMPLE ?= examples/evolving-walker.tz
RUN_ARGS ?= -n 0

.PHONY: all deps configure build run view test bench clean format format-check install reference

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: $(BUILD)/build.ninja

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/cli/orvex $(RUN_ARGS) $(EXAMPLE)

# The same simulation in the windowed viewer (needs a display).
view: build
	$(BUILD)/view/orvex-view $(RUN_ARGS) $(EXAMPLE)

# PREFIX=/opt/orvex make install installs elsewhere (default /usr/local).
install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

# Rewrites docs/reference/ from the function registry, the description files
# docs/reference/functions/*.txt and the class files; a test fails when it is stale.
reference: deps configure
	cmake --build $(BUILD) -j $(JOBS) --target function_registry
	python3 scripts/reference.py --dump $(BUILD)/tests/function_registry --write

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# Benchmarks build in Release mode in their own folder, so the test build
# keeps its settings.
BENCH_BUILD ?= build-bench

bench:
	@scripts/install-deps.sh --bench
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVEX_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target orvex orvex_bench
	bench/run.sh $(BENCH_BUILD)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

# Fails on any file that differs from .clang-format; `make format` mends it.
format-check:
	clang-format --dry-run -Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-asan build-bench
