# Convenience entry points; everything below is plain CMake presets, CTest and dpkg-buildpackage.
#   make run ARGS='--cpu "Ryzen 3600x"'   set up, build the program and run one lookup
#   make test                             set up, build and run the whole suite (release and ASan+UBSan)
#   make demo                             run the tool against the offline fake site
#   make deb                              build the Debian package into build/deb/
#   make install PREFIX=/usr/local        install what the package holds
.PHONY: deps deps-test build program asan run test test-release test-asan fuzz demo deb install clean

JOBS ?= $(shell nproc)

# What building and running the program needs; the test suite, the benchmarks and the fuzz
# targets need more (scripts/install-deps lists both).
deps:
	@scripts/install-deps

deps-test:
	@scripts/install-deps --test

# The program alone.
program: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS) --target rigscout

# Every target of the release build: the program, the test suite and the benchmarks.
build: deps-test
	cmake --preset release -DRIGSCOUT_TESTS=ON -DRIGSCOUT_BENCH=ON >/dev/null
	cmake --build --preset release -j $(JOBS)

asan: deps-test
	cmake --preset asan -DRIGSCOUT_TESTS=ON >/dev/null
	cmake --build --preset asan -j $(JOBS)

run: program
	./build/release/rigscout $(ARGS)

test-release: build
	ctest --preset release -j $(JOBS)

test-asan: asan
	ctest --preset asan -j $(JOBS)

test: test-release test-asan

# A short libFuzzer run of every target under ASan+UBSan.
fuzz: deps-test
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	fuzz/run-all build/fuzz $(or $(FUZZ_SECONDS),20)

# Only what the demo needs beside the program: the fake site's python3, python3-h2 and openssl.
demo: program
	@scripts/install-deps --demo
	tests/e2e/demo build/release/rigscout

deb:
	@scripts/install-deps --deb
	JOBS=$(JOBS) scripts/build-deb build/deb

install: program
	cmake --install build/release $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf build
