# `make` builds; `make run` starts the example office; `make test` checks and tests. The last two
# first install what this machine lacks.

PACKAGES := cmake ninja-build pkg-config g++ clang-format openssl \
  libsofia-sip-ua-dev libjansson-dev libedit-dev libavahi-client-dev libxml2-dev libssl-dev \
  libsqlite3-dev libgtest-dev sip-tester \
  avahi-daemon avahi-utils dbus-daemon iproute2
BUILD := build
SUDO := $(if $(filter 0,$(shell id -u)),,sudo)
SOURCES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null || find api host module pjsip support tests users -name '*.cpp' -o -name '*.h')

.PHONY: all build run test bench format check-format packages clean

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

# Boots offices of simulated phones against the optimised host and prints what it achieved.
bench: build
	@$(BUILD)/bin/load_driver $(abspath $(BUILD))

check-format:
	@clang-format --dry-run --Werror $(SOURCES)

format:
	@clang-format -i $(SOURCES)

test: packages check-format
	@[ -f $(BUILD)/asan/build.ninja ] || cmake --preset asan >/dev/null
	@cmake --build $(BUILD)/asan
	@ctest --test-dir $(BUILD)/asan --output-on-failure -j $$(nproc)

clean:
	rm -rf $(BUILD)
