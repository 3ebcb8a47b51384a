# Thin wrapper over CMake for the everyday commands.
#   make demo                 the program on the bundled example (needs only a
#                             compiler, CMake and make; builds pedtally alone,
#                             in build-demo)
#   make test                 installs the missing Debian packages
#                             (tools/install-deps), builds everything, runs
#                             every test
#   make install [PREFIX=P]   cmake --install (programs and manual pages)
#   make package              the Debian package of what make builds, in the
#                             build directory (cpack -G DEB; needs dpkg-dev)
BUILD ?= build
DEMO_BUILD ?= build-demo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX ?=

.PHONY: all demo deps test install package clean

all:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# Runs the program on the bundled example in a scratch directory (the file
# names are fixed) and shows what it printed and wrote. Only pedtally is
# built, in a tree of its own with the companions, MPI and the tests left
# out, and compiled as a few large units at -O1: a fresh clone shows the
# example in seconds rather than minutes. The output is the same bytes as
# the optimised build's; `make` builds that one, with every program. A large
# unit joins the files of a library, so two of them that define the same
# file-local name break it: the demo then builds file by file, and says so
# (tests/bare_toolchain_demo.sh fails on that line).
DEMO_CONFIGURE = cmake -S . -B $(DEMO_BUILD) -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" -DPEDTALLY_PREP=OFF -DPEDTALLY_REPORT=OFF \
  -DPEDTALLY_MPI=OFF -DPEDTALLY_TESTS=OFF $(CMAKE_FLAGS)
demo:
	$(DEMO_CONFIGURE) -DCMAKE_UNITY_BUILD=ON
	cmake --build $(DEMO_BUILD) -j $(JOBS) --target pedtally || { \
	  echo "==> make demo: the unity build failed; building file by file"; \
	  $(DEMO_CONFIGURE) -DCMAKE_UNITY_BUILD=OFF && cmake --build $(DEMO_BUILD) -j $(JOBS) --target pedtally; }
	rm -rf $(DEMO_BUILD)/demo && mkdir -p $(DEMO_BUILD)/demo
	cp examples/pedtally.map examples/pedtally.gen $(DEMO_BUILD)/demo/
	cd $(DEMO_BUILD)/demo && ../pedtally
	@echo "==> $(DEMO_BUILD)/demo/pedtally_out.csv"
	@cat $(DEMO_BUILD)/demo/pedtally_out.csv
	@echo "==> pedtally alone, built for the demo; make builds every program, optimised"

deps:
	tools/install-deps

# Every part is asked for, so that a missing one stops the build instead of
# leaving its tests out.
test: deps
	$(MAKE) all CMAKE_FLAGS="-DPEDTALLY_PREP=ON -DPEDTALLY_REPORT=ON -DPEDTALLY_TESTS=ON $(CMAKE_FLAGS)"
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

install: all
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

package: all
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(DEMO_BUILD)
