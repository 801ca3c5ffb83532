# velmorak: `make` builds, `make run` installs what the build lacks and starts the program
# on its demo drives, `make test` installs what is missing, then builds and runs every
# test, also under the sanitizers and built with clang, and checks the licence line of
# every source file.
BUILD       ?= build
ASAN_BUILD  ?= build-asan
CLANG_BUILD ?= build-clang
JOBS        ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build run test test-plain test-asan test-clang deps clean bench fuzz fuzz-smoke

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: deps
	$(MAKE) build
	./$(BUILD)/velmorak

deps:
	bash scripts/install-deps.sh

test: deps
	bash scripts/check-spdx.sh
	bash scripts/check-layers.sh
	bash scripts/check-format.sh
	$(MAKE) test-plain test-asan test-clang fuzz-smoke

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVELMORAK_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

# The whole program and its tests built with clang (Release, -Wall -Wextra -Werror as
# always), and the tests of every room run; the whole-program tests already ran twice.
test-clang:
	cmake -S . -B $(CLANG_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release
	cmake --build $(CLANG_BUILD) -j $(JOBS)
	cd $(CLANG_BUILD) && ctest --output-on-failure -j $(JOBS) -LE '^program$$'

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
	rm -rf $(BUILD) $(ASAN_BUILD) $(CLANG_BUILD) build-fuzz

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

.PHONY: install deb package-tools

install: build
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
