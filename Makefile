# `make run` and `make test` (./run and ./test, the README's two commands,
# first install make itself). Each installs what it needs on a fresh Debian
# machine first, then configures and builds. `make install` puts the
# programs under PREFIX (and DESTDIR), `make uninstall` removes them again;
# `make deb` builds the Debian package.
JOBS      ?= $(shell nproc)
BUILD     ?= build
ASAN      ?= build-asan
FUZZ      ?= build-fuzz
TSAN      ?= build-tsan
# Seconds each fuzz target runs: `make fuzz` for as long as you like, the
# short bounded run of `make test` otherwise.
FUZZ_SECONDS ?= 600
FUZZ_CI_SECONDS ?= 30
CMAKEFLAGS ?=
PREFIX    ?= /usr/local
DESTDIR   ?=
ifeq ($(CI),true)
  CMAKEFLAGS += -DTALVORN_WERROR=ON
endif

.PHONY: all deps check-deps build run test unit asan tsan fuzz fuzz-build install uninstall deb bench format clean

all: build

deps:
	@tools/install-deps.sh

# Before anything builds: every tool and runtime file the tests stand on is
# here, or the check names the package that brings it and fails.
check-deps: deps
	@tools/check-deps.sh test

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKEFLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	tools/run-demo.sh $(BUILD)

# Everything through CTest; then the unit and end-to-end tests again under
# ASan and UBSan (leaks included), the comm kit's tests under TSan, and a
# short run of every fuzz target. Each sanitizer build also checks that
# every test of its own has a time-out (static.timeouts).
test: check-deps
	$(MAKE) --no-print-directory build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure
	$(MAKE) --no-print-directory asan
	$(MAKE) --no-print-directory tsan
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(FUZZ_CI_SECONDS)

# Leaks are looked for too. The end-to-end scripts' programs run in tmux,
# where nobody reads their standard error: their sanitizer reports go to
# files, and any report fails the run.
SAN_LOGS = $(abspath $(ASAN))/sanitizer-logs
asan: check-deps
	cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALVORN_SANITIZE=ON $(CMAKEFLAGS)
	cmake --build $(ASAN) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN) -j $(JOBS) -L 'unit|timeouts' --output-on-failure
	rm -rf $(SAN_LOGS) && mkdir -p $(SAN_LOGS)
	ASAN_OPTIONS=detect_leaks=1:log_path=$(SAN_LOGS)/asan \
	  UBSAN_OPTIONS=print_stacktrace=1:log_path=$(SAN_LOGS)/ubsan \
	  ctest --test-dir $(ASAN) -j $(JOBS) -L e2e --output-on-failure; \
	  rc=$$?; tools/sanitizer-logs.sh $(SAN_LOGS) && exit $$rc

tsan: check-deps
	cmake -S . -B $(TSAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALVORN_TSAN=ON $(CMAKEFLAGS)
	cmake --build $(TSAN) -j $(JOBS) --target comm_tests
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir $(TSAN) -j $(JOBS) -L 'unit|timeouts' --output-on-failure

# The fuzz targets (fuzz/), built by clang with libFuzzer, ASan and UBSan in
# a build directory of their own; each runs FUZZ_SECONDS, JOBS at a time.
fuzz-build: check-deps
	cmake -S . -B $(FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DTALVORN_FUZZ=ON $(CMAKEFLAGS)
	cmake --build $(FUZZ) -j $(JOBS)

fuzz: fuzz-build
	UBSAN_OPTIONS=print_stacktrace=1 fuzz/run.sh $(FUZZ) $(FUZZ_SECONDS) $(JOBS)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# What the last make install of this build put, as $(BUILD)/install_manifest.txt
# lists it (DESTDIR included).
uninstall:
	tools/uninstall.sh $(BUILD)/install_manifest.txt samples/talvorn.ini

# The package lands in $(BUILD)/package.
# cpack installs into its own staging folder and writes that install's
# manifest over make install's, whose list make uninstall goes by: the
# latter is put back.
deb: build
	@tools/check-deps.sh deb
	cd $(BUILD) && { [ ! -f install_manifest.txt ] || cp install_manifest.txt install_manifest.keep; } && \
	  cpack -G DEB; rc=$$?; \
	  if [ -f install_manifest.keep ]; then mv install_manifest.keep install_manifest.txt; \
	  else rm -f install_manifest.txt; fi; exit $$rc

# The benchmarks side by side with the Linux serial terminals: installs them,
# runs bench/bench.py (BENCH_ARGS passes options), writes bench/RESULTS.md.
BENCH_ARGS ?=
bench: build
	@tools/install-bench-deps.sh
	python3 bench/bench.py --build $(BUILD) $(BENCH_ARGS)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(ASAN) $(TSAN) $(FUZZ)
