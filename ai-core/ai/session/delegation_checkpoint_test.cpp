#include "ai/session/delegation_checkpoint.hpp"

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/session/delegation/paused_scenes_testing.hpp"
#include "ai/session/session_testing.hpp"
#include "base/text_truncate.hpp"
#include "log/log.hpp"
#include "log/test_support.hpp"

namespace zelt::session {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using testing::PauseServices;

class DelegationCheckpointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services_ = std::make_shared<PauseServices>();
    session_ = testing::session_with(services_);
    session_.conversation_id = "topic-1";
    log::ensure_log_initialized();
    log_start_ = log::testing::read_file(log::current_log_path()).size();
  }
  std::string log_text() const { return log::testing::read_file(log::current_log_path()).substr(log_start_); }

  // A running delegation of `agent` under `key`, 5 rounds in, that wrote one file.
  delegation::ActiveDelegation& run(const std::string& key, const std::string& agent) {
    return testing::add_running_delegation(session_, key, agent);
  }
  static base::WallClock fixed_clock() {
    return [] { return base::WallTime{} + std::chrono::hours(24 * 365 * 50); };
  }
  bool pause(std::string_view key) { return save_delegation_checkpoint(session_, key, fixed_clock()); }

  std::shared_ptr<PauseServices> services_;
  Session session_;
  std::size_t log_start_ = 0;
};

TEST_F(DelegationCheckpointTest, ARunningDelegationBecomesAPausedSceneWithItsReport) {
  run("coder:1", "coder");
  session_.pending_tool_calls.push_back(testing::waiting_call("mine", std::nullopt));
  session_.pending_tool_calls.push_back(testing::waiting_call("sub", "coder:1"));
  session_.pending_tool_calls.push_back(testing::waiting_call("other", "qa:2"));

  ASSERT_TRUE(pause("coder:1"));
  EXPECT_TRUE(session_.active_delegations.empty());
  ASSERT_EQ(session_.pending_tool_calls.size(), 2u);
  EXPECT_EQ(session_.pending_tool_calls[0].call_id, "mine");
  EXPECT_EQ(session_.pending_tool_calls[1].call_id, "other");

  ASSERT_EQ(services_->attempts.size(), 1u);
  const auto& attempt = services_->attempts[0];
  EXPECT_EQ(attempt.key, "coder:1");
  EXPECT_EQ(attempt.end, delegation::DelegationEnd::PausedByContext);
  EXPECT_TRUE(attempt.result.starts_with("⏸ 委派已暂停（上下文接近窗口上限，5/32 轮）\n")) << attempt.result;
  EXPECT_THAT(attempt.result, HasSubstr("`coder:1`"));
  EXPECT_TRUE(attempt.result.ends_with("\n\n上下文检查点已保存：已读完 src/ 并改好两个文件"));
  EXPECT_EQ(attempt.status, "委派 coder 同学 已暂停（上下文接近窗口上限，可续跑或拆小）");

  ASSERT_TRUE(session_.paused_delegations.contains("coder:1"));
  const auto& scene = session_.paused_delegations.at("coder:1");
  EXPECT_EQ(scene.delegation.agent_id, "coder");
  EXPECT_EQ(scene.delegation.task, "整理模块");
  EXPECT_EQ(scene.stopped_at, base::local_timestamp_at(fixed_clock()()));
  EXPECT_EQ(scene.stopped_reason, "上下文接近窗口上限");
  EXPECT_EQ(scene.written, (std::vector<std::string>{"docs/a.md"}));
  EXPECT_EQ(scene.last_reply, "写好了 a.md");
  EXPECT_EQ(scene.checkpoint, "已读完 src/ 并改好两个文件");
  EXPECT_EQ(scene.calls_at_resume_start, 4u);
  EXPECT_EQ(scene.resume_count, 1u);

  EXPECT_EQ(services_->saves,
            (std::vector<std::pair<std::string, std::vector<std::string>>>{{"topic-1", {"coder:1"}}}));
  EXPECT_THAT(log_text(), HasSubstr("委派 coder 因上下文接近上限暂停（检查点已保存）"));
}

TEST_F(DelegationCheckpointTest, TheReportShowsTheRunsLimitElseTheMappedSetting) {
  const struct {
    std::size_t setting;
    std::uint64_t own_limit;
    std::uint64_t shown;
  } cases[] = {{0, 0, 3}, {1, 0, 3}, {2, 0, 3}, {3, 0, 3}, {8, 0, 32}, {4, 0, 4}, {50, 0, 50}, {8, 12, 12}, {3, 12, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("max_tool_rounds {} own limit {}", c.setting, c.own_limit));
    services_->attempts.clear();
    session_.config.task.max_tool_rounds = c.setting;
    run("coder:1", "coder").max_tool_rounds = c.own_limit;
    ASSERT_TRUE(pause("coder:1"));
    ASSERT_EQ(services_->attempts.size(), 1u);
    EXPECT_THAT(services_->attempts[0].result, HasSubstr(fmt::format("（上下文接近窗口上限，5/{} 轮）", c.shown)));
  }
}

TEST_F(DelegationCheckpointTest, OneSceneIsKeptPerAgent) {
  run("coder:1", "coder");
  run("qa:1", "qa");
  ASSERT_TRUE(pause("coder:1"));
  ASSERT_TRUE(pause("qa:1"));
  EXPECT_THAT(log_text(), Not(HasSubstr("暂停现场超出保留上限")));

  run("coder:2", "coder");
  ASSERT_TRUE(pause("coder:2"));
  EXPECT_FALSE(session_.paused_delegations.contains("coder:1")) << "the older scene of coder goes";
  EXPECT_TRUE(session_.paused_delegations.contains("coder:2"));
  EXPECT_TRUE(session_.paused_delegations.contains("qa:1")) << "another agent's scene stays";
  EXPECT_THAT(log_text(), HasSubstr("暂停现场超出保留上限，丢弃 coder 的旧现场"));

  // The same id paused again replaces its own scene silently.
  const std::size_t before = log_text().size();
  services_->checkpoint = "第二次检查点";
  run("coder:2", "coder");
  ASSERT_TRUE(pause("coder:2"));
  EXPECT_EQ(session_.paused_delegations.size(), 2u);
  EXPECT_EQ(session_.paused_delegations.at("coder:2").checkpoint, "第二次检查点");
  EXPECT_THAT(log_text().substr(before), Not(HasSubstr("暂停现场超出保留上限")));
}

TEST_F(DelegationCheckpointTest, ALongCheckpointIsCutByCharactersInTheResultAndTheScene) {
  services_->checkpoint = testing::repeated("检", 3000);
  run("coder:1", "coder");
  ASSERT_TRUE(pause("coder:1"));
  const std::string& result = services_->attempts.at(0).result;
  const std::string_view marker = "上下文检查点已保存：";
  const std::string shown = result.substr(result.find(marker) + marker.size());
  EXPECT_EQ(shown, testing::repeated("检", 500));
  EXPECT_EQ(session_.paused_delegations.at("coder:1").checkpoint, testing::repeated("检", 2000));
}

TEST_F(DelegationCheckpointTest, AnEnglishSessionGetsTheEnglishReportAndStatusLine) {
  session_.config.prompt_language = config::PromptLanguage::En;
  run("coder:1", "coder");
  ASSERT_TRUE(pause("coder:1"));
  const auto& attempt = services_->attempts.at(0);
  EXPECT_EQ(attempt.status, "delegation coder 同学 paused (context near window limit; resume or split)");
  EXPECT_TRUE(attempt.result.starts_with("⏸ Delegation paused (context near the window limit; 5/32 rounds)\n"));
}

TEST_F(DelegationCheckpointTest, AnIdNotRunningChangesNothing) {
  run("coder:1", "coder");
  session_.pending_tool_calls.push_back(testing::waiting_call("sub", "coder:1"));
  EXPECT_FALSE(pause("coder:9"));
  EXPECT_TRUE(session_.active_delegations.contains("coder:1"));
  EXPECT_EQ(session_.pending_tool_calls.size(), 1u);
  EXPECT_TRUE(session_.paused_delegations.empty());
  EXPECT_TRUE(services_->attempts.empty());
  EXPECT_TRUE(services_->saves.empty());
}

TEST_F(DelegationCheckpointTest, AFailedSaveIsLoggedAndTheSceneStaysForTheNextSave) {
  services_->save_fails = true;
  run("coder:1", "coder");
  ASSERT_TRUE(pause("coder:1"));
  EXPECT_THAT(log_text(), HasSubstr("保存暂停委派失败: 磁盘已满"));
  EXPECT_TRUE(session_.paused_delegations.contains("coder:1"));

  services_->save_fails = false;
  persist_delegation_state(session_);
  EXPECT_EQ(services_->saves.back(), (std::pair<std::string, std::vector<std::string>>{"topic-1", {"coder:1"}}));
}

TEST(DelegationCheckpointBuiltIn, TheAttemptEndsThroughTheDelegationEndWithTheStatusLine) {
  auto session = testing::session_with(std::make_shared<testing::RecordingServices>());
  session.conversation_id = "topic-1";
  delegation::ActiveDelegation run;
  run.map_key = "coder:1";
  run.agent_id = "coder";
  run.agent_name = "Coder";
  run.task = "整理模块";
  run.mutable_messages() = {chat::text_message("user", "整理模块"),
                            chat::text_message("assistant", "已把 parser 模块拆成 lexer 与 grammar 两个文件")};
  session.active_delegations.emplace("coder:1", std::move(run));
  ASSERT_TRUE(save_delegation_checkpoint(session, "coder:1"));
  ASSERT_EQ(session.delegations.size(), 1u);
  EXPECT_EQ(session.delegations[0].stop_reason, "context");
  EXPECT_FALSE(session.delegations[0].success);
  // The checkpoint is the compressed account of the sub-agent's work, in the report and the scene,
  // and the scene resumes from the checkpoint note instead of the whole conversation.
  const auto& scene = session.paused_delegations.at("coder:1");
  EXPECT_THAT(scene.checkpoint, HasSubstr("lexer"));
  EXPECT_THAT(session.delegations[0].reply,
              HasSubstr("上下文检查点已保存：" + std::string(base::prefix_chars(scene.checkpoint, 20))));
  ASSERT_EQ(scene.delegation.messages().size(), 1u);
  EXPECT_THAT(*scene.delegation.messages()[0].content_text(), ::testing::StartsWith("（上下文检查点"));
  ASSERT_FALSE(session.ui_messages().empty());
  EXPECT_THAT(session.ui_messages().back().text,
              HasSubstr("[委派 Coder 已暂停（上下文接近窗口上限，可续跑或拆小）]"));
  EXPECT_TRUE(session.paused_delegations.contains("coder:1"));
}

// The built-in services keep a topic's scenes in its paused-delegation file: saved, loaded back
// into the session's table for that topic, cleared.
TEST(PausedDelegationStoreBuiltIn, TheScenesOfATopicAreKeptInItsFile) {
  Session session;
  session.config.prompt_language = config::PromptLanguage::Zh;
  session.conversation_id = "topic-store-1";
  session.paused_delegations["coder:1"].delegation.agent_id = "coder";
  session.paused_delegations["coder:1"].stopped_reason = "用户请求暂停";
  ASSERT_TRUE(services_of(session).save_paused_delegations(session, "topic-store-1", session.paused_delegations));
  services_of(session).clear_paused_delegations(session);
  EXPECT_TRUE(session.paused_delegations.empty());
  services_of(session).load_paused_delegations(session, "topic-store-1");
  ASSERT_TRUE(session.paused_delegations.contains("coder:1"));
  EXPECT_EQ(session.paused_delegations.at("coder:1").stopped_reason, "用户请求暂停");
  services_of(session).load_paused_delegations(session, "topic-store-2");
  EXPECT_TRUE(session.paused_delegations.empty()) << "another topic's table replaces it";
}

}  // namespace
}  // namespace zelt::session
