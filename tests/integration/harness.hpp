// Runs the real zelt-agent binary for whole-program tests: a fresh temporary data directory per
// fixture, the child's standard output and error captured, its exit code returned.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::testing {

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

enum class EmptyValue { kRemoves, kSetsEmpty };

// Runs `program` with `args`; `env` entries are added to (or replace) the inherited environment,
// an entry with an empty value removes the variable (or, with EmptyValue::kSetsEmpty, sets it to
// the empty text). Standard input is empty.
RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {},
                      const std::filesystem::path& cwd = {},
                      EmptyValue empty_value = EmptyValue::kRemoves);

// `run_program` with `input` as the child's standard input (written whole, then closed; keep it
// below the pipe's buffer, 64 KiB).
RunResult run_program_with_input(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env, const std::filesystem::path& cwd,
                                 std::string_view input);

// A temporary folder removed when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Base fixture: `agent(args)` runs zelt-agent with ZELT_DATA_DIR set to a fresh folder.
class AgentTest : public ::testing::Test {
 protected:
  RunResult agent(const std::vector<std::string>& args,
                  std::map<std::string, std::string> env = {},
                  EmptyValue empty_value = EmptyValue::kRemoves);
  const std::filesystem::path& data_dir() const { return data_.path(); }
  static std::filesystem::path agent_binary();

 private:
  TempDir data_;
};

}  // namespace zelt::testing
