# Two entry points: `make run` and `make test`. Both install what the machine lacks first.
BUILD ?= build
ARGS ?= info
JOBS ?= $(shell nproc)

.PHONY: setup configure build run test fuzz clean

setup:
	bash scripts/setup

configure: setup
	cmake -S . -B $(BUILD) -G Ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/zelt-agent $(ARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
