# velmorak: `make` builds the program, its tests and the benchmarks; `make run` installs
# what the program needs, builds the program alone and starts it on its demo drives; `make
# test` installs the rest, checks the sources (licence lines, layer order, layout), builds
# with warnings as errors and runs every test, also under the sanitizers and built with
# clang, builds the program with g++ in Release and runs the fuzz targets briefly.
BUILD         ?= build
ASAN_BUILD    ?= build-asan
CLANG_BUILD   ?= build-clang
RELEASE_BUILD ?= build-release
JOBS          ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build run check test test-plain test-asan test-clang test-release deps deps-program clean bench fuzz fuzz-smoke

all: build

# $(call configure,DIR,OPTIONS): every target configures its tree before it builds (quick
# when the tree is ready), so nothing a failed configure left behind is taken for a ready
# tree; and a failed configure removes its cache, so that the next one starts clean.
configure = cmake -S . -B $(1) $(2) || { rm -f $(1)/CMakeCache.txt; exit 1; }

build:
	@$(call configure,$(BUILD),-DBUILD_TESTING=ON)
	cmake --build $(BUILD) -j $(JOBS)

# Only what the program needs: its packages, and the program alone.
run: deps-program
	@$(call configure,$(BUILD),-DBUILD_TESTING=OFF)
	cmake --build $(BUILD) -j $(JOBS) --target velmorak
	$(BUILD)/velmorak

deps-program:
	bash scripts/install-deps.sh program

deps:
	bash scripts/install-deps.sh

# The checks of the sources: licence lines, layer order, layout.
check:
	bash scripts/check-spdx.sh
	bash scripts/check-layers.sh
	bash scripts/check-format.sh

# Each stage in turn, with the time it took.
TEST_STAGES = test-plain test-asan test-clang test-release fuzz-smoke
test: deps check
	@for stage in $(TEST_STAGES); do \
	  start=$$(date +%s); $(MAKE) --no-print-directory $$stage || exit 1; \
	  echo "make test: $$stage took $$(( $$(date +%s) - start )) s"; \
	done

# The tests' volumes are made in memory when there is room there.
SCRATCH ?= $(shell [ -d /dev/shm ] && [ -w /dev/shm ] && echo /dev/shm || echo $${TMPDIR:-/tmp})
CTEST = TMPDIR=$(SCRATCH) ctest --output-on-failure --no-tests=error -j $(JOBS)

test-plain:
	@$(call configure,$(BUILD),-DBUILD_TESTING=ON -DVELMORAK_WERROR=ON)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && $(CTEST)

# Under the sanitizers: a Debug build (assertions on) optimised with -O1, as the sanitizers
# advise, which runs the tests about four times faster than -O0 with the same checks, and
# with line tables only (-g1: the reports keep their files and lines, the build is faster).
# The layers tests check the build's include paths, the same in every tree: they ran.
test-asan:
	@$(call configure,$(ASAN_BUILD),-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -O1" -DVELMORAK_SANITIZE=ON -DVELMORAK_WERROR=ON)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 $(CTEST) -LE '^layers$$'

# The whole program and its tests built with clang (Release, warnings as errors), and the
# tests of every room run; the whole-program tests already ran twice.
test-clang:
	@$(call configure,$(CLANG_BUILD),-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release -DVELMORAK_WERROR=ON)
	cmake --build $(CLANG_BUILD) -j $(JOBS)
	cd $(CLANG_BUILD) && $(CTEST) -LE '^(program|layers)$$'

# The program and the benchmarks built with g++ in Release, warnings as errors: the
# optimiser's own warnings (-Wrestrict and its kin) show only there.
test-release:
	@$(call configure,$(RELEASE_BUILD),-DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release -DVELMORAK_WERROR=ON -DBUILD_TESTING=OFF)
	cmake --build $(RELEASE_BUILD) -j $(JOBS)

# Every fuzz target for FUZZ_SECONDS each (clang's libFuzzer, ASan and UBSan); the smoke
# run of make test gives each a few seconds.
FUZZ_SECONDS ?= 60
fuzz:
	bash fuzz/run.sh $(FUZZ_SECONDS)

fuzz-smoke:
	bash fuzz/run.sh 10

bench: build
	bash bench/run.sh
	bash bench/fat_driver.sh
	bash bench/sums.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(CLANG_BUILD) $(RELEASE_BUILD) build-fuzz

# Installing: `make install` puts the program, its manual page, its bash completion and
# its README under $(DESTDIR)$(PREFIX); `make deb` builds the Debian package into dist/ and checks it.
PREFIX  ?= /usr/local
DESTDIR ?=
BINDIR  ?= $(PREFIX)/bin
MANDIR  ?= $(PREFIX)/share/man
DOCDIR  ?= $(PREFIX)/share/doc/velmorak
# Where bash-completion looks for the completion of a command of the same name.
BASHCOMPDIR ?= $(PREFIX)/share/bash-completion/completions
INSTALL ?= install
DIST    ?= dist

.PHONY: program install deb package-tools

# The program in a tree as it is configured (configured for the program alone when it is not
# yet): the package build installs from its own tree.
program:
	@[ -f $(BUILD)/CMakeCache.txt ] || $(call configure,$(BUILD),-DBUILD_TESTING=OFF)
	cmake --build $(BUILD) -j $(JOBS) --target velmorak

install: program
	$(INSTALL) -d $(DESTDIR)$(BINDIR) $(DESTDIR)$(MANDIR)/man1 $(DESTDIR)$(DOCDIR)
	$(INSTALL) -m 0755 $(BUILD)/velmorak $(DESTDIR)$(BINDIR)/velmorak
	gzip -9n < doc/velmorak.1 > $(DESTDIR)$(MANDIR)/man1/velmorak.1.gz
	chmod 0644 $(DESTDIR)$(MANDIR)/man1/velmorak.1.gz
	$(INSTALL) -m 0644 README.md $(DESTDIR)$(DOCDIR)/README.md
	$(INSTALL) -d $(DESTDIR)$(BASHCOMPDIR)
	$(INSTALL) -m 0644 completion/velmorak $(DESTDIR)$(BASHCOMPDIR)/velmorak
	if ls doc/screens/*.png >/dev/null 2>&1; then \
	  $(INSTALL) -d $(DESTDIR)$(DOCDIR)/doc/screens && \
	  $(INSTALL) -m 0644 doc/screens/*.png $(DESTDIR)$(DOCDIR)/doc/screens/; fi

package-tools:
	bash scripts/install-package-tools.sh

deb: package-tools
	bash scripts/build-deb.sh $(DIST)
	bash tests/package/test-deb.sh $(DIST)
