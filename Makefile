# Entry points: `make demo` and `make test` (see README.md).
SHELL := /bin/bash
JOBS  ?= $(shell nproc)
BUILD ?= build

# Liberation Sans stands in for the editor's Arial (same metrics); Noto CJK
# gives the Japanese and Korean texts their glyphs. Xvfb, xdotool and python3
# drive the upgrader on a real X server with real input (its test skips
# without them). qt6-translations-l10n puts Qt's own dialogs into the
# programs' language.
PACKAGES := cmake g++ make pkg-config zlib1g-dev libdeflate-dev libminizip-dev libudev-dev \
            libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev qt6-svg-dev qt6-translations-l10n \
            fonts-liberation fonts-noto-cjk xvfb xdotool python3
FUZZ_PACKAGES := clang libclang-rt-14-dev
# Only for `make deb`: dpkg-shlibdeps and dpkg-buildflags, the package
# checker, the menu entry checker and hardening-check.
DEB_PACKAGES := dpkg-dev lintian desktop-file-utils devscripts

CMAKE_COMMON := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZR_WERROR=ON

# ccache, where installed, shares compiled objects between build folders and
# work trees of the same checkout layout.
ifneq ($(shell command -v ccache 2>/dev/null),)
CMAKE_COMMON += -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
export CCACHE_BASEDIR ?= $(abspath $(CURDIR)/..)
export CCACHE_NOHASHDIR ?= true
endif

.PHONY: all deps fuzz-deps deb-deps format-deps test tsan demo deb bench fuzz format format-check clean screenshots

all: test

# Installs whatever of the build and test dependencies is missing.
deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing: $$missing"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

fuzz-deps:
	@missing=$$(for p in $(FUZZ_PACKAGES); do dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

deb-deps:
	@missing=$$(for p in $(DEB_PACKAGES); do dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer. Every
# process the suite starts inherits the run's mark; whatever still carries it
# once CTest has finished was left running by a test, and fails the run.
test: deps
	cmake -S . -B $(BUILD)/asan $(CMAKE_COMMON) -DZR_SANITIZE=address,undefined
	cmake --build $(BUILD)/asan -j $(JOBS)
	@mark=test-$$$$-$$(date +%s); status=0; \
	(cd $(BUILD)/asan && ZR_TEST_RUN=$$mark ctest --output-on-failure -j $(JOBS)) || status=$$?; \
	./tests/support/leftover_processes.sh $$mark || status=1; \
	exit $$status

# The threaded suites under ThreadSanitizer.
tsan: deps
	cmake -S . -B $(BUILD)/tsan $(CMAKE_COMMON) -DZR_SANITIZE=thread
	cmake --build $(BUILD)/tsan -j $(JOBS)
	cd $(BUILD)/tsan && TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/tests/tsan.supp" ctest --output-on-failure -j $(JOBS) -L threaded

# Builds the tools and runs them against the phone simulator. Warnings are
# errors here too, so the first build a newcomer runs stays quiet.
demo: deps
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DZR_WERROR=ON
	cmake --build $(BUILD)/release -j $(JOBS)
	./tools/demo.sh $(BUILD)/release

# The Debian package, from a release build of its own installed under /usr
# (the programs compare their own folder with it to find their files),
# built with Debian's hardening flags (dpkg-buildflags with every hardening
# feature: stack protector, _FORTIFY_SOURCE=2, -z relro -z now; PIE is the
# compiler's default); lintian must find no error and no hardening tag, and
# hardening-check must find every feature in every program and library. The
# packages (zr-tools, libmodemlink1, libmodemlink-dev) land in $(BUILD)/deb.
# packaging/try-deb.sh installs, uses and removes them.
DEB_BUILDFLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
DEB_LAUNCHER := $(filter -DCMAKE_%_COMPILER_LAUNCHER=ccache,$(CMAKE_COMMON))
deb: deps deb-deps
	cmake -S . -B $(BUILD)/deb -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DZR_WERROR=ON $(DEB_LAUNCHER) \
	  -DCMAKE_INSTALL_PREFIX=/usr \
	  -DCMAKE_C_FLAGS="$$($(DEB_BUILDFLAGS) CPPFLAGS) $$($(DEB_BUILDFLAGS) CFLAGS)" \
	  -DCMAKE_CXX_FLAGS="$$($(DEB_BUILDFLAGS) CPPFLAGS) $$($(DEB_BUILDFLAGS) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_BUILDFLAGS) LDFLAGS)" \
	  -DCMAKE_SHARED_LINKER_FLAGS="$$($(DEB_BUILDFLAGS) LDFLAGS)"
	cmake --build $(BUILD)/deb -j $(JOBS)
	rm -f $(BUILD)/deb/*.deb
	cd $(BUILD)/deb && cpack -G DEB
	desktop-file-validate packaging/*.desktop
	lintian --info --display-info --fail-on error $(BUILD)/deb/*.deb | tee $(BUILD)/deb/lintian.txt
	@! grep -E '^[A-Z]: .* hardening-' $(BUILD)/deb/lintian.txt || { echo "lintian: hardening tags above"; exit 1; }
	packaging/check-hardening.sh $(BUILD)/deb/*.deb

# Pictures of the upgrader's windows during a simulated upgrade, of the AT
# log window and of the editor's windows (offscreen), written to
# $(BUILD)/screenshots.
screenshots: deps
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DZR_WERROR=ON
	cmake --build $(BUILD)/release -j $(JOBS) --target zr-upgrader-screenshots zr-modemlink-screenshots zr-contactdeck-screenshots
	QT_QPA_PLATFORM=offscreen $(BUILD)/release/tools/screenshots/zr-upgrader-screenshots $(BUILD)/screenshots
	QT_QPA_PLATFORM=offscreen $(BUILD)/release/tools/modemlink-screenshots/zr-modemlink-screenshots $(BUILD)/screenshots
	QT_QPA_PLATFORM=offscreen $(BUILD)/release/tools/contactdeck-screenshots/zr-contactdeck-screenshots $(BUILD)/screenshots

bench: deps
	cmake -S . -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DZR_BUILD_BENCHMARKS=ON
	cmake --build $(BUILD)/bench -j $(JOBS)
	@for b in $(BUILD)/bench/bench/*/bench_*; do [ -x "$$b" ] && echo "== $$b" && "$$b"; done

# libFuzzer targets; FUZZ_SECONDS per target. Each starts from its seeds
# (fuzz/*/corpus/<target>, read only) and its own flags (<target>.options).
FUZZ_SECONDS ?= 60
fuzz: deps fuzz-deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DBUILD_TESTING=OFF -DZR_BUILD_FUZZERS=ON -DZR_SANITIZE=address,undefined
	cmake --build $(BUILD)/fuzz -j $(JOBS)
	@for f in $(BUILD)/fuzz/fuzz/*/fuzz_*; do \
	  [ -x "$$f" ] && [ -f "$$f" ] || continue; echo "== $$f"; \
	  name=$$(basename $$f); mkdir -p $(BUILD)/fuzz/corpus/$$name; \
	  opts=$$(grep -v '^#' "$$f.options" 2>/dev/null); \
	  "$$f" $$opts -max_total_time=$(FUZZ_SECONDS) $(BUILD)/fuzz/corpus/$$name fuzz/*/corpus/$$name || exit 1; \
	done

# Source formatting (.clang-format): `make format` rewrites the tracked C++
# files, `make format-check` fails when one of them is not formatted.
FORMAT_FILES = $(shell git ls-files '*.cpp' '*.h')

format-deps:
	@dpkg-query -W -f='$${Status}' clang-format 2>/dev/null | grep -q 'ok installed' || \
	  { $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq clang-format; }

format: format-deps
	clang-format -i $(FORMAT_FILES)

format-check: format-deps
	@clang-format --dry-run --Werror $(FORMAT_FILES) && echo "format-check: all files formatted"

clean:
	rm -rf $(BUILD)
