#include "ai/session/checkpoint_auto.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>

#include <gtest/gtest.h>

#include "ai/checkpoints/checkpoint_store.hpp"
#include "ai/secret_guard/secret_registration.hpp"
#include "ai/session/checkpoint_session_testing.hpp"
#include "log/log.hpp"
#include "log/test_support.hpp"

namespace zelt::session {
namespace {

using checkpoints::CheckpointKind;
using testing::CheckpointedSession;
using testing::read;

constexpr auto kWait = std::chrono::seconds(30);

std::size_t log_size() {
  log::ensure_log_initialized();
  return log::testing::read_file(log::current_log_path()).size();
}
std::string logged_since(std::size_t start) { return log::testing::read_file(log::current_log_path()).substr(start); }

// A turn of the session that wrote `a.txt`, its user message counted.
void write_turn(CheckpointedSession& s, const std::string& text) {
  testing::write(s.project.path() / "a.txt", text);
  s.session.turn_tracking.evidence.written_files = {"a.txt"};
}

TEST(TurnEndCheckpoint, OnlyATurnThatChangedFilesQueuesOneOnItsThread) {
  CheckpointedSession s;
  s.session.turn_id = "j-1-1-x";

  // A turn that only read files.
  schedule_turn_end_checkpoint(s.session, std::nullopt);
  ASSERT_TRUE(wait_for_turn_end_checkpoint(kWait));
  EXPECT_TRUE(checkpoints::list_checkpoints(s.project.path()).empty());
  EXPECT_EQ(s.session.last_auto_checkpoint_turn, 0u);

  write_turn(s, "two\n");
  schedule_turn_end_checkpoint(s.session, std::nullopt);
  EXPECT_EQ(s.session.last_auto_checkpoint_turn, 1u);
  // The capture was taken before the thread started: later changes of the session are not in it.
  s.session.mutable_ui_messages().push_back(chat::ui_text_message(chat::UiRole::User, "after the turn end"));
  ASSERT_TRUE(wait_for_turn_end_checkpoint(kWait));

  const auto list = checkpoints::list_checkpoints(s.project.path());
  ASSERT_EQ(list.size(), 1u);
  const auto& made = list[0];
  EXPECT_EQ(made.kind, CheckpointKind::TurnEnd);
  EXPECT_EQ(made.label, "回合结束（自动）");
  EXPECT_EQ(made.notes, "");
  EXPECT_EQ(made.turn_id, "j-1-1-x");
  EXPECT_EQ(made.conversation_id, "conv-a");
  EXPECT_EQ(made.files.mode, "git_tree");
  EXPECT_EQ(checkpoints::run_checkpoint_git(s.project.path(), {"show", *made.git.commit + ":a.txt"}), "two");
  const auto folder = *checkpoints::checkpoint_dir(made.project_key, made.id);
  const auto conversation = read(folder / "conversation.json");
  EXPECT_NE(conversation.find("before"), std::string::npos);
  EXPECT_EQ(conversation.find("after the turn end"), std::string::npos);

  // The same turn count again, no conversation, no turn yet: nothing more.
  schedule_turn_end_checkpoint(s.session, std::nullopt);
  s.session.conversation.turn_count = 0;
  s.session.last_auto_checkpoint_turn = 7;
  schedule_turn_end_checkpoint(s.session, std::nullopt);
  s.session.conversation.turn_count = 2;
  s.session.conversation_id.clear();
  schedule_turn_end_checkpoint(s.session, std::nullopt);
  ASSERT_TRUE(wait_for_turn_end_checkpoint(kWait));
  EXPECT_EQ(checkpoints::list_checkpoints(s.project.path()).size(), 1u);
  EXPECT_EQ(s.session.last_auto_checkpoint_turn, 7u);
}

TEST(TurnEndCheckpoint, ATurnEndWhileAnotherIsWrittenIsSkippedAndTriedAgain) {
  CheckpointedSession s;
  write_turn(s, "two\n");
  const auto start = log_size();
  {
    const testing::TurnEndCheckpointHold running;
    ASSERT_TRUE(running.held());
    schedule_turn_end_checkpoint(s.session, std::nullopt);
    EXPECT_TRUE(turn_end_checkpoint_busy());
  }
  EXPECT_NE(logged_since(start).find("上一轮自动检查点仍在生成，本回合跳过（下回合再试）"), std::string::npos);
  EXPECT_EQ(s.session.last_auto_checkpoint_turn, 0u);
  EXPECT_TRUE(checkpoints::list_checkpoints(s.project.path()).empty());

  // The next turn end, with the state of that later turn.
  s.session.conversation.turn_count = 2;
  write_turn(s, "three\n");
  schedule_turn_end_checkpoint(s.session, std::nullopt);
  ASSERT_TRUE(wait_for_turn_end_checkpoint(kWait));
  EXPECT_FALSE(turn_end_checkpoint_busy());
  EXPECT_EQ(s.session.last_auto_checkpoint_turn, 2u);
  const auto list = checkpoints::list_checkpoints(s.project.path());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(checkpoints::run_checkpoint_git(s.project.path(), {"show", *list[0].git.commit + ":a.txt"}), "three");
  EXPECT_NE(logged_since(start).find("回合 2 自动检查点已创建: " + list[0].id + " · files=git_tree · conversation=conv-a"),
            std::string::npos);
}

TEST(TurnEndCheckpoint, ARemoteTurnsChatGetsTheNotice) {
  CheckpointedSession s;
  write_turn(s, "two\n");
  auto runtime = new_runtime_state();
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> sent;
  runtime->chat_sender.value = [&](std::string_view target, std::string_view text) {
    std::lock_guard lock(mu);
    sent.emplace_back(target, text);
  };
  s.session.remote_runtime = runtime;
  schedule_turn_end_checkpoint(s.session, std::string("telegram:42"));
  ASSERT_TRUE(wait_for_turn_end_checkpoint(kWait));
  const auto list = checkpoints::list_checkpoints(s.project.path());
  ASSERT_EQ(list.size(), 1u);
  std::lock_guard lock(mu);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "telegram:42");
  EXPECT_EQ(sent[0].second, "🗂 检查点已创建：回合结束（自动）\nid=" + list[0].id +
                                "\n回滚需在对话中经工具确认；发送「列出检查点」可查看。");

  // Without a sender nothing is sent, and nothing fails.
  RemoteRuntime silent;
  send_checkpoint_notice(silent, "telegram:42", "x", "y");
}

TEST(PreDestructiveCheckpoint, TakenOnlyBeforeDestructiveCallsWithTheirMaskedArguments) {
  CheckpointedSession s;
  const struct {
    const char* tool;
    nlohmann::json args;
    bool checkpointed;
  } cases[] = {
      {"run_shell_command", {{"command", "git status"}}, false},
      {"database", {{"action", "query"}, {"sql", "drop table t"}}, false},
      {"run_shell_command", {{"command", "GIT RESET --HARD"}}, true},
      {"bg_shell", {{"action", "start"}, {"command", "find . -delete"}}, true},
      {"database", {{"action", "execute"}, {"sql", "select 1"}}, true},
  };
  std::size_t expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool + (" " + c.args.dump()));
    services_of(s.session).checkpoint_before_destructive(s.session, c.tool, c.args);
    if (c.checkpointed) ++expected;
    const auto list = checkpoints::list_checkpoints(s.project.path());
    ASSERT_EQ(list.size(), expected);
    if (!c.checkpointed) continue;
    // Checkpoints of one second keep their index order: the one just made is found by its notes.
    const std::string notes = std::string(c.tool) + " · " + c.args.dump();
    const auto made = std::find_if(list.begin(), list.end(), [&](const auto& m) { return m.notes == notes; });
    ASSERT_NE(made, list.end());
    EXPECT_EQ(made->kind, CheckpointKind::PreDestructive);
    EXPECT_EQ(made->label, std::string("危险操作前：") + c.tool);
  }

  const std::string key = "hunter2-Sup3r-destructive";
  secret_guard::vault_register_secret(key, "manual", "manual", "", "", "");
  checkpoint_before_destructive(s.session, "run_shell_command", {{"command", "rm -rf build"}},
                                R"({"command":"rm -rf build","env":")" + key + R"("})");
  const auto list = checkpoints::list_checkpoints(s.project.path());
  ASSERT_EQ(list.size(), expected + 1);
  const auto masked = std::find_if(list.begin(), list.end(), [](const auto& m) {
    return m.notes.starts_with("run_shell_command · {\"command\":\"rm -rf build\"");
  });
  ASSERT_NE(masked, list.end());
  EXPECT_EQ(masked->notes.find(key), std::string::npos) << masked->notes;
  // The session saw no warning.
  EXPECT_EQ(s.session.ui_messages().size(), 1u);
}

TEST(PreDestructiveCheckpoint, WithoutGitTheConversationIsKeptAndAFailureIsShown) {
  CheckpointedSession plain(false);
  const nlohmann::json reset = {{"command", "git reset --hard"}};
  checkpoint_before_destructive(plain.session, "run_shell_command", reset, reset.dump());
  const auto list = checkpoints::list_checkpoints(plain.project.path());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].files.mode, "none");
  EXPECT_TRUE(list[0].notes.ends_with(checkpoints::kNotGitNote)) << list[0].notes;
  EXPECT_EQ(plain.session.ui_messages().size(), 1u);

  // No active conversation: the checkpoint fails, the user is told, the call goes on.
  plain.session.conversation_id = "gone";
  const auto start = log_size();
  checkpoint_before_destructive(plain.session, "run_shell_command", reset, reset.dump());
  EXPECT_EQ(checkpoints::list_checkpoints(plain.project.path()).size(), 1u);
  ASSERT_EQ(plain.session.ui_messages().size(), 2u);
  const auto& shown = plain.session.ui_messages().back();
  EXPECT_EQ(shown.role, chat::UiRole::System);
  EXPECT_EQ(shown.text, "⚠️ 危险操作前检查点创建失败：当前没有活跃话题，无法创建检查点");
  EXPECT_EQ(shown.tokens, 0u);
  EXPECT_EQ(shown.cost_usd, 0.0);
  EXPECT_NE(logged_since(start).find("PreDestructive 检查点创建失败（run_shell_command）: 当前没有活跃话题，无法创建检查点"),
            std::string::npos);
}

}  // namespace
}  // namespace zelt::session
