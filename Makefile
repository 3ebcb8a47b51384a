# Thin wrapper over CMake for the two everyday commands.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all demo test clean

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

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
