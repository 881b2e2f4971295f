# `make run` and `make test` (./run and ./test, the README's two commands,
# first install make itself). Each installs what it needs on a fresh Debian
# machine first, then configures and builds. `make install` puts the
# programs under PREFIX (and DESTDIR); `make deb` builds the Debian package.
JOBS      ?= $(shell nproc)
BUILD     ?= build
ASAN      ?= build-asan
CMAKEFLAGS ?=
PREFIX    ?= /usr/local
DESTDIR   ?=
ifeq ($(CI),true)
  CMAKEFLAGS += -DTALVORN_WERROR=ON
endif

.PHONY: all deps build run test unit asan install deb format clean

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

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The package lands in $(BUILD)/package.
deb: build
	cd $(BUILD) && cpack -G DEB

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(ASAN)
