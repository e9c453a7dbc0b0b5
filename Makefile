# The two commands a newcomer needs: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DEBS := qt6-base-dev qt6-serialport-dev qt6-charts-dev qt6-svg-dev qt6-tools-dev qt6-l10n-tools \
        qt6-translations-l10n libudev-dev libgl-dev libgif-dev libxlsxwriter-dev libharfbuzz-dev zlib1g-dev fonts-dejavu-core fonts-liberation xvfb \
        poppler-utils libqt6sql6-sqlite libqt6sql6-psql libsqlite3-dev libpq-dev postgresql \
        cmake g++ make pkg-config locales python3 groff-base
# The fuzz targets need clang and its runtimes; `make asan` uses g++, whose runtimes come
# with it.
FUZZ_DEBS := clang libclang-rt-14-dev
# `make package` builds the Debian package; `make package-check` checks it as .ci/run does
# (lintian, the validators, an install); `make windows-check` compiles for Windows with MinGW.
PACKAGE_DEBS := dpkg-dev fakeroot file
PACKAGE_CHECK_DEBS := lintian desktop-file-utils appstream shared-mime-info xdg-utils \
        libfile-mimeinfo-perl
WINDOWS_CHECK_DEBS := g++-mingw-w64-x86-64-posix
# `make bench-library` runs bench/library-baselines.sh: the sqlite3 shell and Python's sqlite3
# are its baselines.
BENCH_LIBRARY_DEBS := sqlite3 python3
# `make bench-pdf` sets the PDF report beside LibreOffice printing the program's CSV of the
# same rows; LibreOffice is installed by this target alone, never by `make test`.
BENCH_PDF_DEBS := libreoffice-calc-nogui poppler-utils
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_LIMIT ?= -max_total_time=$(FUZZ_SECONDS)
FUZZ_SMOKE_RUNS ?= 100000
FUZZ_TARGETS := fuzz_receive fuzz_archive_file fuzz_text fuzz_settings
SANITIZE := -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
# Qt 6.4's QList compare passes the null data of two empty lists to memcmp (with size 0). That
# one check stays recoverable so that this header alone can be suppressed; every other finding,
# and this check anywhere else, still ends the test (halt_on_error).
ASAN_SANITIZE := $(SANITIZE) -fsanitize-recover=nonnull-attribute
UBSAN_SUPP := $(ASAN_BUILD)/ubsan.supp

.PHONY: all deps deps-fuzz configure build run test clean asan fuzz fuzz-smoke fuzz-build \
        check-layout package package-check windows-check bench-library bench-pdf

all: build

# Installs only the Debian packages that are missing.
define install-missing
	@missing=$$(for p in $(1); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | \
	    grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	    echo "Installing:" $$missing; \
	    $(SUDO) apt-get update -qq && \
	    DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y $$missing; \
	fi
endef

# The suite runs a second time under ru_RU.UTF-8 (decimal commas in the C library), so the
# locale is generated when missing.
deps:
	$(call install-missing,$(DEBS))
	@locale -a 2>/dev/null | grep -qix 'ru_RU\.utf-\?8' || { \
	    echo "Generating the locale ru_RU.UTF-8"; \
	    $(SUDO) sed -i 's/^# *ru_RU.UTF-8 UTF-8/ru_RU.UTF-8 UTF-8/' /etc/locale.gen && \
	    $(SUDO) locale-gen >/dev/null; }

deps-fuzz: deps
	$(call install-missing,$(FUZZ_DEBS))

configure: deps
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -G "Unix Makefiles"

build: configure
	cmake --build $(BUILD) -j$(JOBS)

# The program with its built-in demo instrument (use `xvfb-run make run` without a display).
run: build
	$(BUILD)/windows/QEL_Connect --demo

# Every test runs twice: under the environment's locale and, as <name>_ru, under ru_RU.UTF-8.
test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS)

# build/qel-connect_<version>_<arch>.deb, its dependencies found by dpkg-shlibdeps. Only what
# the package holds is built for it.
package: configure
	$(call install-missing,$(PACKAGE_DEBS))
	cmake --build $(BUILD) -j$(JOBS) --target qel-package-content
	cd $(BUILD) && cpack -G DEB

bench-library: build
	$(call install-missing,$(BENCH_LIBRARY_DEBS))
	BUILD=$(abspath $(BUILD)) bench/library-baselines.sh

bench-pdf: build
	$(call install-missing,$(BENCH_PDF_DEBS))
	$(BUILD)/bench/qel-bench-pdf

package-check: package
	$(call install-missing,$(PACKAGE_CHECK_DEBS))
	.ci/package-check $$(ls -t $(BUILD)/qel-connect_*.deb | head -n 1)

# Every source of the program's targets compiled for Windows (syntax only) with MinGW.
windows-check: deps
	$(call install-missing,$(WINDOWS_CHECK_DEBS))
	.ci/windows-check $(JOBS)

# Every #include stays inside the layers (.ci/layers), and the sources follow .clang-format.
check-layout:
	$(call install-missing,git clang-format)
	.ci/layers
	.ci/format

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)

# The whole suite under AddressSanitizer and UBSan (any finding fails its test). -O1 keeps
# the build and the run quick; only the tests and what they start are built. The second run
# under ru_RU.UTF-8 (label locale-ru) is left to `make test`, which keeps CI's time.
asan: deps
	@[ -f $(ASAN_BUILD)/CMakeCache.txt ] || cmake -S . -B $(ASAN_BUILD) -G "Unix Makefiles" \
	    -DCMAKE_BUILD_TYPE=Asan -DCMAKE_CXX_FLAGS_ASAN="-O1 -g $(ASAN_SANITIZE)" \
	    -DCMAKE_EXE_LINKER_FLAGS_ASAN="$(ASAN_SANITIZE)"
	cmake --build $(ASAN_BUILD) -j$(JOBS) --target QEL_Connect qel-cli qel-bench-library \
	    $$(cmake --build $(ASAN_BUILD) --target help | sed -n 's/^\.\.\. \(tst_[A-Za-z0-9_]*\)$$/\1/p')
	printf 'nonnull-attribute:*/QtCore/qarraydataops.h\n' > $(UBSAN_SUPP)
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 \
	    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$(abspath $(UBSAN_SUPP)) \
	    ctest --output-on-failure -j$(JOBS) -LE locale-ru

# libFuzzer targets, each run for FUZZ_SECONDS on a copy of its seed corpus (the committed
# seeds stay as they are; findings go to $(FUZZ_BUILD)/findings). FUZZ_LIMIT replaces the
# time bound: the smoke run makes a fixed number of runs from a fixed seed, so that it does
# the same work on every machine and a new finding never turns up in it by chance.
fuzz-build: deps-fuzz
	@[ -f $(FUZZ_BUILD)/CMakeCache.txt ] || CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) \
	    -G "Unix Makefiles" -DQEL_FUZZ=ON -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target $(FUZZ_TARGETS)

# The targets write their inputs to files; in memory they run several times as fast.
FUZZ_TMP := $(shell [ -d /dev/shm ] && [ -w /dev/shm ] && echo /dev/shm || echo /tmp)

fuzz: fuzz-build
	@set -e; tmp=$$(mktemp -d $(FUZZ_TMP)/qel-fuzz.XXXXXX); trap 'rm -rf "$$tmp"' EXIT; \
	for t in $(FUZZ_TARGETS); do \
	    rm -rf $(FUZZ_BUILD)/corpus/$$t; mkdir -p $(FUZZ_BUILD)/corpus/$$t $(FUZZ_BUILD)/findings; \
	    cp fuzz/corpus/$$t/* $(FUZZ_BUILD)/corpus/$$t/; \
	    echo "== $$t ($(FUZZ_LIMIT))"; \
	    TMPDIR=$$tmp $(FUZZ_BUILD)/fuzz/$$t $(FUZZ_LIMIT) -print_final_stats=1 \
	        -artifact_prefix=$(FUZZ_BUILD)/findings/$$t- $(FUZZ_BUILD)/corpus/$$t \
	        > $(FUZZ_BUILD)/$$t.log 2>&1 || { log=$(FUZZ_BUILD)/$$t.log; \
	        grep -q 'ERROR: ' $$log && sed -n '/ERROR: /,/^SUMMARY: /p' $$log | head -n 80; \
	        tail -n 12 $$log; exit 1; }; \
	    grep -E '^#[0-9]+' $(FUZZ_BUILD)/$$t.log | tail -n 1; \
	done

fuzz-smoke:
	$(MAKE) fuzz FUZZ_LIMIT="-runs=$(FUZZ_SMOKE_RUNS) -seed=1"

# The main window's random flows, long and from a new seed each run (the suite runs a fixed
# seed). A failure prints its seed and steps; QEL_FLOW_SCRIPT="steps" replays them.
FLOW_STEPS ?= 3000
.PHONY: soak
soak: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen QEL_FLOW_SEED=0 QEL_FLOW_STEPS=$(FLOW_STEPS) \
	    tests/tst_mainflows randomFlowsKeepEveryComment
