// `zelt-agent serve` started and stopped again and again while console chats run against a scripted
// model on loopback: every stop, by SIGTERM and SIGINT in turn, ends the process with exit code 0
// and nothing on its output that a memory checker or the C library prints for a broken heap, and
// the state files it leaves read back. The rounds are ZELT_SERVE_EXIT_ROUNDS (3 by default); with
// ZELT_TEST_AGENT_BINARY naming a build with AddressSanitizer, its reports fail the round that
// printed them.
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using http::testing::ScriptedResponse;
using nlohmann::json;

int rounds_asked() {
  const char* text = std::getenv("ZELT_SERVE_EXIT_ROUNDS");
  const int rounds = text != nullptr ? std::atoi(text) : 0;
  return rounds > 0 ? rounds : 3;
}

// The texts a sanitizer or the C library's heap checks print.
bool reports_broken_memory(const std::string& output) {
  for (const char* mark : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "corrupted", "double free",
                           "free(): ", "malloc(): ", "terminate called"})
    if (output.find(mark) != std::string::npos) return true;
  return false;
}

// The state files under `root` that do not read back: JSON files that do not parse, and JSON
// Lines files with a line that does not.
std::vector<std::string> unreadable_state_files(const fs::path& root) {
  std::vector<std::string> broken;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    const fs::path& path = it->path();
    const std::string text = read_all(path);
    if (path.extension() == ".json") {
      if (json::parse(text, nullptr, false).is_discarded()) broken.push_back(path.string());
    } else if (path.extension() == ".jsonl") {
      std::istringstream lines(text);
      for (std::string line; std::getline(lines, line);)
        if (!line.empty() && json::parse(line, nullptr, false).is_discarded()) {
          broken.push_back(path.string());
          break;
        }
    }
  }
  return broken;
}

class ServeExit : public Serve {
 protected:
  void SetUp() override {
    const json profiles = json::array({{{"id", "up"}, {"name", "Upstream"}, {"base_url", model_.url("/v1")},
                                        {"api_key", "sk-test"}, {"model", "m-1"}, {"enabled", true},
                                        {"priority", 0}, {"context_window_tokens", 200000}}});
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"enabled", "true"}, {"api_profiles", profiles.dump()}, {"active_api_id", "up"},
             {"prompt_language", "en"}, {"task.intent_classifier.mode", "off"}}) {
      const RunResult set = run({"config", "set", key, value});
      ASSERT_EQ(set.exit_code, 0) << key << ": " << set.err;
    }
    // Every model request is answered after a short pause, so turns are running when a stop
    // comes.
    ScriptedResponse slow = http::testing::text_reply("the answer");
    slow.before_head.push_back(http::testing::Pause{std::chrono::milliseconds(150)});
    model_.answer_target("/chat/completions", slow);
  }

  http::testing::ScriptedHttpServer model_;
};

TEST_F(ServeExit, StopsUnderChatLoadEndCleanlyAndLeaveReadableState) {
  const int rounds = rounds_asked();
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string base = "http://127.0.0.1:" + std::to_string(free_loopback_port());
    ASSERT_NO_FATAL_FAILURE(start({"--bind", base.substr(7)}, base));
    const std::size_t asked_before = model_.requests().size();
    for (const char* message : {"first question", "second question"})
      (void)post_json(base + "/api/chat/web", json{{"message", message}}.dump());
    // A turn reached the model: the stop comes while it (or its answer) is on its way.
    EXPECT_TRUE(eventually([&] { return model_.requests().size() > asked_before; })) << read_all(output_);

    const int signal = round % 2 == 0 ? SIGTERM : SIGINT;
    ASSERT_TRUE(server_->send_signal(signal));
    const auto ended = server_->wait(std::chrono::seconds(120));
    ASSERT_TRUE(ended && *ended) << "serve did not end: " << read_all(output_);
    const std::string output = read_all(output_);
    EXPECT_FALSE((*ended)->signal) << "ended by signal " << (*ended)->signal.value_or(0) << ":\n" << output;
    EXPECT_EQ((*ended)->code.value_or(-1), 0) << output;
    EXPECT_FALSE(reports_broken_memory(output)) << output;
    server_.reset();
    EXPECT_EQ(unreadable_state_files(data_dir()), std::vector<std::string>{});
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace zelt::testing
