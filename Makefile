# The two commands: `make run` builds and starts the player, `make test` builds and passes the tests.
BUILD ?= build
JOBS ?= 2

.PHONY: run build test install deps test-deps clean deb

deps:
	@bash scripts/install-deps build run

# The tests build the Debian package too, so they need the package set.
test-deps:
	@bash scripts/install-deps build run test package

# `make run` configures with what it installed: tests and benchmarks come along only when their
# libraries are there (KS2_TESTS=AUTO).
CONFIGURE := cmake -S . -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(BUILD)/CMakeCache.txt:
	$(CONFIGURE) -B $(BUILD)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS) --target ks2

run: build
	$(BUILD)/ks2

# The unit, integration and hardening tests run a second time built with AddressSanitizer and UBSan,
# and so does the real program in the end-to-end tests of its start-up, tray icon (its own XEmbed
# window in trayer, with the dialogs it opens, and in XFCE's panel; a status-notifier panel), close
# button and single-instance lock (the other end-to-end tests drive the same binary for longer, too
# slowly instrumented). Each name in that list must match a test: a renamed test would otherwise drop
# out of the run unnoticed. Any finding aborts the test that made it. Leaks are reported at exit, less
# those the suppressions file proves to be the libraries' own; what each suppression hid is printed at
# exit too, and a test program in which libav's line hid more than a few of its records fails. The
# slow unwinder is what follows allocation stacks through the system libraries (built without frame
# pointers) far enough to tell. GCC's uninitialised-use analysis misfires on instrumented code, so
# that one warning does not stop the sanitizer build (the plain build still holds it to -Werror).
ASAN_BUILD ?= build-asan
ASAN_E2E := ^e2e_test_(startup|lock_owner|racing_starts|tray_dialogs|tray_sni|tray_xfce)$$
SANITIZERS := $(CURDIR)/tests/sanitizers
ASAN_COMMON := abort_on_error=1:detect_leaks=1:fast_unwind_on_malloc=0:check_initialization_order=1
SANITIZER_ENV := ASAN_OPTIONS=$(ASAN_COMMON):strict_string_checks=1 \
  UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1 \
  LSAN_OPTIONS=suppressions=$(SANITIZERS)/lsan.supp:print_suppressions=1
# On a real X display libxkbcommon-x11 copies keymap names out of X replies with strndup(), which
# need not end in a NUL; the strict string check takes that for an overflow, so the real program
# runs without that one check.
SANITIZER_ENV_X11 := $(subst strict_string_checks=1,strict_string_checks=0,$(SANITIZER_ENV))

# Then the engine alone, built with ThreadSanitizer in a build of its own, driven through WAV, MP3, MIDI
# and AVI while an onlooker reads it from the main thread (tests/tsan/run.sh): any report fails it.
TSAN_BUILD ?= build-tsan

# First the player as `make run` configures it on a machine without the test libraries (they are made
# unfindable), so a change that breaks the README's first command fails here. On a fresh clone that
# configure is the build directory's first, as on a new machine; the test configure after it keeps
# the same compiler flags, so the player's objects are built once for both.
NO_TEST_LIBS := -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON

test: test-deps
	$(CONFIGURE) -B $(BUILD) -DKS2_WERROR=ON -DKS2_TESTS=AUTO $(NO_TEST_LIBS)
	cmake --build $(BUILD) -j$(JOBS) --target ks2
	$(CONFIGURE) -B $(BUILD) -DKS2_WERROR=ON -DKS2_TESTS=ON $(subst =ON,=OFF,$(NO_TEST_LIBS))
	cmake --build $(BUILD) -j$(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j1
	$(CONFIGURE) -B $(ASAN_BUILD) -DKS2_WERROR=ON -DKS2_TESTS=ON -DKS2_SANITIZE=ON \
	  -DCMAKE_CXX_FLAGS=-Wno-error=maybe-uninitialized
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j1 -E '^(e2e_|fuzz_)'
	cd $(ASAN_BUILD) && test "$$(ctest -N -R '$(ASAN_E2E)' | grep -c '^ *Test *#')" -eq $(words $(subst |, ,$(ASAN_E2E)))
	cd $(ASAN_BUILD) && $(SANITIZER_ENV_X11) ctest --output-on-failure --no-tests=error -j1 -R '$(ASAN_E2E)'
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKS2_WERROR=ON -DKS2_TSAN_ENGINE=ON
	cmake --build $(TSAN_BUILD) -j$(JOBS)
	bash tests/tsan/run.sh $(TSAN_BUILD)/tsan_engine

install: build
	cmake --install $(BUILD)

# The Debian package, kestrune2_<version>_amd64.deb, in this folder; install it with
# `sudo apt install ./kestrune2_*.deb`.
DEB_BUILD ?= build-deb
deb: deps
	@bash scripts/install-deps package
	cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKS2_TESTS=OFF
	cmake --build $(DEB_BUILD) -j$(JOBS) --target ks2
	rm -f $(DEB_BUILD)/kestrune2_*.deb  # a package of an earlier version must not be copied along
	cd $(DEB_BUILD) && cpack -G DEB
	cp $(DEB_BUILD)/kestrune2_*.deb .

clean:
	rm -rf $(BUILD) $(DEB_BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
