# make run   installs what is missing, builds the programs (not the tests), and starts the main program
#            (while it is being built: lists the programs there are).
# make test  installs what is missing, builds, and runs every test through CTest (plain and sanitizer builds;
#            the thread sanitizer build covers the engine's layers only).

BUILD     := build
ASAN      := build/asan
TSAN      := build/tsan
JOBS      ?= $(shell nproc)
GENERATOR := -G Ninja

BUILD_PACKAGES := g++ cmake ninja-build make pkg-config ccache python3 \
                  libgtest-dev libgmock-dev zlib1g-dev libbenchmark-dev libsqlite3-dev qt6-base-dev libgl-dev \
                  libboost-dev qt6-translations-l10n libssl-dev
# The benchmarks' own (make deps-bench): PostgreSQL 15 for bench/remote_vs_postgres.sh; valgrind and
# heaptrack for the profiles in bench/RESULTS.md.
BENCH_PACKAGES := postgresql-15 libpq-dev valgrind heaptrack
TEST_PACKAGES  := zbar-tools strace python3-cryptography python3-zxing-cpp openssl locales libwmf-bin gsfonts emf2svg librsvg2-bin poppler-utils

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps deps-bench build run test test-plain test-asan test-tsan clean

all: build

# Installs only what dpkg does not already list, so a second run costs nothing.
deps:
	@missing=""; \
	for p in $(BUILD_PACKAGES) $(TEST_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

deps-bench:
	@missing=""; \
	for p in $(BENCH_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The Qt code of the barcode and label program, the calculator, the table repair tool, their
# tools and the data-aware layer is checked too; the main program's windows are left to the plain build.
$(ASAN)/build.ninja:
	cmake -S . -B $(ASAN) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DTAVRIX_SANITIZE=ON -DTAVRIX_GUI=ON \
	  -DTAVRIX_GUI_AREAS="app/qtsupport;app/data;repair;barcode;calc;tools"

# The engine's timers, hooks, shared registry and server threads, under the thread sanitizer.
$(TSAN)/build.ninja:
	cmake -S . -B $(TSAN) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIX_TSAN=ON -DTAVRIX_GUI=OFF \
	  -DTAVRIX_ENGINE_ONLY=ON

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Builds the programs only (not the tests), then starts PirlevPro, or says which programs
# there are while it is still being built.
run: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target programs
	@if [ -x $(BUILD)/bin/PirlevPro ]; then \
	  exec $(BUILD)/bin/PirlevPro; \
	fi; \
	echo "PirlevPro, the main program, is still being built. Programs you can start now:"; \
	for p in "ZORVEL|checks and repairs the main program's tables" \
	         "Fennox|the tape calculator" "Morvanix|barcode labels on A4 sheets" \
	         "tvx|the database engine's command-line tool (tvx --help)" \
	         "label-print|prints labels to a PDF file" "barcode-render|draws one barcode into a file" \
	         "fennox-keys|runs calculator keys without a window" "engine_vs_sqlite|the engine's benchmark"; do \
	  name=$${p%%|*}; \
	  if [ -x $(BUILD)/bin/$$name ]; then printf '  %-44s %s\n' "$(BUILD)/bin/$$name" "$${p#*|}"; fi; \
	done

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

test-asan: deps $(ASAN)/build.ninja
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 300

test-tsan: deps $(TSAN)/build.ninja
	cmake --build $(TSAN) -j $(JOBS)
	cd $(TSAN) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest --output-on-failure -j $(JOBS) --timeout 300

test: test-plain test-asan test-tsan

clean:
	rm -rf $(BUILD)
