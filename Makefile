# Convenience entry points; everything below is plain CMake presets and CTest.
#   make run ARGS='--cpu "Ryzen 3600x"'   set up, build and run one lookup
#   make test                             set up, build and run the whole suite (release and ASan+UBSan)
#   make demo                             run the tool against the offline fake site
.PHONY: deps build asan run test test-release test-asan fuzz demo install clean

JOBS ?= $(shell nproc)

deps:
	@scripts/install-deps

build: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

run: build
	./build/release/rigscout $(ARGS)

test-release: build
	ctest --preset release -j $(JOBS)

test-asan: asan
	ctest --preset asan -j $(JOBS)

test: test-release test-asan

# A short libFuzzer run of every target under ASan+UBSan.
fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	fuzz/run-all build/fuzz $(or $(FUZZ_SECONDS),20)

demo: build
	tests/e2e/demo build/release/rigscout

install: build
	cmake --install build/release $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf build
