# `make` builds; `make run` starts the example office; `make test` checks and tests: every test
# under AddressSanitizer, then the stress test of the whole office under ThreadSanitizer. The last
# two first install what this machine lacks.

PACKAGES := cmake ninja-build pkg-config g++ clang-format openssl \
  libsofia-sip-ua-dev libjansson-dev libedit-dev libavahi-client-dev libxml2-dev libssl-dev \
  libsqlite3-dev libgtest-dev sip-tester \
  avahi-daemon avahi-utils dbus-daemon iproute2
BUILD := build
SUDO := $(if $(filter 0,$(shell id -u)),,sudo)
SOURCES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null || find api host module pjsip support tests users -name '*.cpp' -o -name '*.h')

.PHONY: all build run test format check-format packages clean

all: build

packages:
	@missing="$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done)"; \
	if [ -n "$$missing" ]; then \
	  echo "Installing missing packages:" $$missing; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

build:
	@[ -f $(BUILD)/build.ninja ] || cmake --preset release >/dev/null
	@cmake --build $(BUILD)

run: packages build
	@examples/run

check-format:
	@clang-format --dry-run --Werror $(SOURCES)

format:
	@clang-format -i $(SOURCES)

test: packages check-format
	@[ -f $(BUILD)/asan/build.ninja ] || cmake --preset asan >/dev/null
	@cmake --build $(BUILD)/asan
	@ctest --test-dir $(BUILD)/asan --output-on-failure -j $$(nproc)
	@[ -f $(BUILD)/tsan/build.ninja ] || cmake --preset tsan >/dev/null
	@cmake --build $(BUILD)/tsan --target e2e_stress_test
	@TSAN_OPTIONS=halt_on_error=1 $(BUILD)/tsan/bin/e2e_stress_test

clean:
	rm -rf $(BUILD)
