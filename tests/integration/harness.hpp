// Runs the real zelt-agent binary for whole-program tests: a fresh temporary data directory per
// fixture, the child's standard output and error captured, its exit code returned.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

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

// One run of `run_released_together`: its arguments, the environment laid over the inherited one
// (an empty value removes the variable) and its working folder (empty: this process's).
struct ReleasedRun {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::filesystem::path cwd;
};

// Starts every run of `program` at once: each child waits on one pipe until the last is forked.
// Standard input and output are the null device. `on_release`, when given, runs in this process
// right after the children are released, before the waits (the test's own part of the race). The
// wait status of each (as waitpid gives it), in order.
std::vector<int> run_released_together(const std::filesystem::path& program, const std::vector<ReleasedRun>& runs,
                                       const std::function<void()>& on_release = {});

// The whole text of the file at `path`; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Writes `text` to `path`, creating the folders above it.
void write_file(const std::filesystem::path& path, std::string_view text);

// The value at a dotted key path of a JSON document (numbers index lists); null when absent.
nlohmann::json value_at_key_path(const nlohmann::json& root, std::string_view key);

// The environment of a zelt-agent child that talks to a scripted model on loopback: its data
// folder `data_dir`, no hand-over to an installed version, no key store of the desktop, and no
// proxy between it and 127.0.0.1.
std::map<std::string, std::string> loopback_model_environment(const std::filesystem::path& data_dir);

// The context window every profile of a scripted model names. The scripted model stands for a
// hosted one: on loopback without a window of its own the program takes it for a small local
// server and refuses a request with the full tool list before sending it.
inline constexpr std::uint32_t kScriptedModelWindowTokens = 131072;

// Switches on the configuration `config init` wrote in `data_dir` and points its first profile
// at the OpenAI-compatible model at `base_url` (no response cache; the intent classifier off, so
// the model sees only the requests a test scripts; `prompt_language` set when `language` is
// given); `change` edits it further before it is written back.
void configure_scripted_model(const std::filesystem::path& data_dir, const std::string& base_url,
                              const std::optional<std::string>& language,
                              const std::function<void(nlohmann::json&)>& change = {});

// git in `folder` with an identity of the test's own; its trimmed standard output, and a test
// failure when it does not succeed.
std::string test_git(const std::filesystem::path& folder, std::initializer_list<std::string_view> args);

// The tool result that the model request `body` carries for the call `call_id` (empty when none).
std::string tool_result_in(const nlohmann::json& body, const std::string& call_id);

// The answer of one raw HTTP/1.1 request: status 0 when nothing, or no HTTP answer, came back.
struct RawHttpAnswer {
  int status = 0;
  std::string head;
  std::string body;
};

// One HTTP/1.1 request over a socket of its own, bound to the local address `source` and sent to
// `destination`:`port`, closed after the answer (an answer of 101 ends with its header block).
// `extra` holds header lines, each ending in CRLF, written before `headers`; `body`, when given,
// goes as JSON. For what the HTTP client does not ask: a chosen source address, a raw upgrade.
RawHttpAnswer raw_http_request(const char* source, const char* destination, std::uint16_t port,
                               const std::string& method, const std::string& target,
                               const std::vector<std::string>& headers, const std::string* body,
                               const char* extra = "");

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
  // The program built with the tests, or the one ZELT_TEST_AGENT_BINARY names (another build of
  // it, such as one with AddressSanitizer).
  static std::filesystem::path agent_binary();

 private:
  TempDir data_;
};

}  // namespace zelt::testing
