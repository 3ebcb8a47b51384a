# Thin wrapper over CMake for the everyday commands.
#   make demo                 the program on the bundled example (needs only a
#                             compiler, CMake and make)
#   make test                 installs the missing Debian packages
#                             (tools/install-deps), builds everything, runs
#                             every test
#   make install [PREFIX=P]   cmake --install (programs and manual pages)
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX ?=

.PHONY: all demo deps test install clean

all:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# Runs the program on the bundled example in a scratch directory (the file
# names are fixed) and shows what it printed and wrote.
demo: all
	rm -rf $(BUILD)/demo && mkdir -p $(BUILD)/demo
	cp examples/pedtally.map examples/pedtally.gen $(BUILD)/demo/
	cd $(BUILD)/demo && ../pedtally
	@echo "==> $(BUILD)/demo/pedtally_out.csv"
	@cat $(BUILD)/demo/pedtally_out.csv

deps:
	tools/install-deps

# Every part is asked for, so that a missing one stops the build instead of
# leaving its tests out.
test: deps
	$(MAKE) all CMAKE_FLAGS="-DPEDTALLY_PREP=ON -DPEDTALLY_REPORT=ON -DPEDTALLY_TESTS=ON $(CMAKE_FLAGS)"
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

install: all
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf $(BUILD)
