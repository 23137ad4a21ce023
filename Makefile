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

.PHONY: all build run test bench fuzz format check-format packages clean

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
	@[ -f $(BUILD)/tsan/build.ninja ] || cmake --preset tsan >/dev/null
	@cmake --build $(BUILD)/tsan --target e2e_stress_test
	@TSAN_OPTIONS=halt_on_error=1 $(BUILD)/tsan/bin/e2e_stress_test

clean:
	rm -rf $(BUILD)

# `make fuzz` runs every libFuzzer target at once for FUZZ_SECONDS each, from its seeds in
# tests/fuzz/corpus/TARGET, keeping what it learns and any crash in build/fuzz/runs/TARGET. Fails
# when any target found a crash. No part of `make test`.
FUZZ_SECONDS ?= 600
FUZZ_TARGETS = $(patsubst tests/fuzz/%_fuzz.cpp,%,$(wildcard tests/fuzz/*_fuzz.cpp))
FUZZ_RUNS = $(BUILD)/fuzz/runs

# The fuzz targets are built with clang, whose libFuzzer lies in its runtime package.
fuzz: PACKAGES += clang libclang-rt-14-dev
fuzz: packages
	@[ -f $(BUILD)/fuzz/build.ninja ] || cmake --preset fuzz >/dev/null
	@cmake --build $(BUILD)/fuzz --target fuzz
	@for target in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_RUNS)/$$target/corpus; \
	  dict=tests/fuzz/$$target.dict; [ -f $$dict ] && dict="-dict=$(CURDIR)/$$dict" || dict=; \
	  ( cd $(FUZZ_RUNS)/$$target && $(CURDIR)/$(BUILD)/fuzz/bin/$${target}_fuzz corpus \
	      $(CURDIR)/tests/fuzz/corpus/$$target -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	      -close_fd_mask=2 -print_final_stats=1 $$dict >log 2>&1; \
	    echo $$? >status ) & \
	done; \
	echo "Fuzzing $(FUZZ_TARGETS) for $(FUZZ_SECONDS) s each, logs in $(FUZZ_RUNS)/*/log"; \
	wait; failed=0; \
	for target in $(FUZZ_TARGETS); do \
	  speed=$$(grep -o 'exec/s: [0-9]*' $(FUZZ_RUNS)/$$target/log | tail -1); \
	  if [ "$$(cat $(FUZZ_RUNS)/$$target/status)" = 0 ]; then echo "$$target: clean, $$speed"; \
	  else failed=1; echo "$$target: FAULT, see" $(FUZZ_RUNS)/$$target/crash-* \
	    $(FUZZ_RUNS)/$$target/leak-* $(FUZZ_RUNS)/$$target/timeout-*; fi; \
	done; exit $$failed
