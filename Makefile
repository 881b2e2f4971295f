# The two commands of the README: `make run` and `make test`. Each installs
# what it needs on a fresh Debian machine first, then configures and builds.
JOBS      ?= $(shell nproc)
BUILD     ?= build
ASAN      ?= build-asan
CMAKEFLAGS ?=
ifeq ($(CI),true)
  CMAKEFLAGS += -DTALVORN_WERROR=ON
endif

.PHONY: all deps build run test unit asan bench format clean

all: build

deps:
	@tools/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKEFLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	tools/run-demo.sh $(BUILD)

# Everything through CTest, then the unit tests again under ASan and UBSan.
test: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure
	$(MAKE) --no-print-directory asan

asan: deps
	cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALVORN_SANITIZE=ON $(CMAKEFLAGS)
	cmake --build $(ASAN) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN) -j $(JOBS) -L unit --output-on-failure

# The benchmarks side by side with the Linux serial terminals: installs them,
# runs bench/bench.py (BENCH_ARGS passes options), writes bench/RESULTS.md.
BENCH_ARGS ?=
bench: build
	@tools/install-bench-deps.sh
	python3 bench/bench.py --build $(BUILD) $(BENCH_ARGS)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(ASAN)
