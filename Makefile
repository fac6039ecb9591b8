# The two commands of README.md do all set-up: `make run` and `make test`.
PRESET := $(if $(filter true,$(CI)),ci,release)
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test bench format clean

deps:
	./scripts/install-deps.sh

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

# Without a display the program runs on Qt's offscreen platform.
run: build
	$(if $(DISPLAY)$(WAYLAND_DISPLAY),,QT_QPA_PLATFORM=offscreen) ./build/quillon

test: build
	./scripts/run-tests.sh $(PRESET)

bench: build
	./scripts/run-benchmarks.sh

format:
	find src tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf build build-debug
