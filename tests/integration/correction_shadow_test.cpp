// The correction shadow log through the real binary: two lines typed into the terminal chat against
// a scripted model on loopback leave one "ai.correction.shadow" line in the main log.
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/harness.hpp"

namespace zelt::testing {
namespace {

class CorrectionShadowChat : public AgentTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(agent({"config", "init"}).exit_code, 0);
    configure_scripted_model(data_dir(), server_.url("/v1"), "zh");
  }

  // Types two messages into `zelt-agent ai` with `switches` laid over the loopback environment.
  RunResult chat_two_lines(const std::map<std::string, std::string>& switches) {
    server_.push(http::testing::text_reply("好的"));
    server_.push(http::testing::text_reply("明白"));
    auto env = loopback_model_environment(data_dir());
    for (const auto& [name, value] : switches) env[name] = value;
    return run_program_with_input(agent_binary(), {"ai", "-y"}, env, project_.path(), "hello there\nhi\n");
  }

  // The JSON messages of the main log's shadow lines.
  std::vector<nlohmann::json> shadow_records() const {
    std::vector<nlohmann::json> records;
    std::istringstream lines(read_file(data_dir() / "logs" / "zelt-agent.log"));
    const std::string target = "[ai.correction.shadow] ";
    for (std::string line; std::getline(lines, line);) {
      const auto at = line.find(target);
      if (at != std::string::npos) records.push_back(nlohmann::json::parse(line.substr(at + target.size())));
    }
    return records;
  }

  http::testing::ScriptedHttpServer server_;
  TempDir project_;
};

TEST_F(CorrectionShadowChat, TheSecondMessageIsJudgedAgainstTheFirstInTheLog) {
  const RunResult run = chat_two_lines({{"ZELT_AI_CORRECTION_SHADOW_FULL", "1"}});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto records = shadow_records();
  ASSERT_EQ(records.size(), 1u);
  const auto& record = records[0];
  for (const char* key : {"band", "confidence", "cur_hash", "cur_len", "prev_hash", "prev_len", "reasons", "remote",
                          "target", "cur", "prev", "old_value", "new_value"})
    EXPECT_TRUE(record.contains(key)) << key << ": " << record.dump();
  EXPECT_EQ(record.size(), 13u) << record.dump();
  EXPECT_EQ(record["prev"], "hello there");
  EXPECT_EQ(record["cur"], "hi");
  EXPECT_EQ(record["remote"], false);
}

TEST_F(CorrectionShadowChat, SwitchedOffNothingIsLogged) {
  const RunResult run = chat_two_lines({{"ZELT_AI_CORRECTION_SHADOW", "0"}, {"ZELT_AI_CORRECTION_SHADOW_FULL", "1"}});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(shadow_records().empty());
}

}  // namespace
}  // namespace zelt::testing
