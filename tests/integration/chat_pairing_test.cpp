// Chat pairing through the real zelt-agent binary: the terminal's "/pair" lists, approves and
// reports the pending chat users of the pairing file in the data directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/harness.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class ChatPairing : public AgentTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(agent({"config", "init"}).exit_code, 0);
    configure_scripted_model(data_dir(), model.url("/v1"), "zh");
  }
  RunResult chat(std::string_view input) {
    return run_program_with_input(agent_binary(), {"ai", "-y"}, loopback_model_environment(data_dir()),
                                  project.path(), input);
  }
  fs::path pairing_file() const { return data_dir() / "ai" / "telegram_pairing.json"; }

  http::testing::ScriptedHttpServer model;
  TempDir project;
};

TEST_F(ChatPairing, TheLineChatListsAndApprovesAPendingChatUser) {
  write_file(pairing_file(), R"({"approved":[],"pending":["telegram:42"]})");
  const RunResult r = chat("/pair\n/pair 1\n/pair\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("> 待批准：\n1. telegram:42\n批准：/pair 1  或 /pair all\n"));
  EXPECT_THAT(r.out, HasSubstr("> ✅ 已批准：\ntelegram:42\n"));
  EXPECT_THAT(r.out, HasSubstr("> 暂无待批准会话。\n"));
  const nlohmann::json stored = nlohmann::json::parse(read_file(pairing_file()));
  EXPECT_EQ(stored, (nlohmann::json{{"approved", {"telegram:42"}}, {"pending", nlohmann::json::array()}}));
  EXPECT_TRUE(model.requests().empty()) << "no command reaches the model";
}

}  // namespace
}  // namespace zelt::testing
