# Two entry points: `make run` and `make test`. Both install what the machine lacks first.
BUILD ?= build
ARGS ?= info
JOBS ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: setup configure build run test fuzz clean

setup:
	bash scripts/setup

configure: setup
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/zelt-agent $(ARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)

# Fuzzing the record readers with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer (not
# part of the tests). Run a target with e.g. `build-fuzz/json_reader_fuzz -max_total_time=300`.
# clang 16 with the library of g++ 12 declares std::expected only when told that concepts are
# complete, hence the __cpp_concepts define.
FUZZ_CXX ?= clang++-16
FUZZ_DIR ?= $(BUILD)-fuzz
FUZZ_FLAGS ?= -std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
	-Wno-macro-redefined -D__cpp_concepts=202002L -I. -Iai-core
RECORD_SOURCES = $(filter-out %_test.cpp %_fuzz.cpp %_bench.cpp,$(wildcard base/record/*.cpp))

fuzz: setup
	mkdir -p $(FUZZ_DIR)
	$(FUZZ_CXX) $(FUZZ_FLAGS) base/record/json_reader_fuzz.cpp $(RECORD_SOURCES) -lfmt -lyaml-cpp -o $(FUZZ_DIR)/json_reader_fuzz
	$(FUZZ_CXX) $(FUZZ_FLAGS) base/record/yaml_reader_fuzz.cpp $(RECORD_SOURCES) -lfmt -lyaml-cpp -o $(FUZZ_DIR)/yaml_reader_fuzz
