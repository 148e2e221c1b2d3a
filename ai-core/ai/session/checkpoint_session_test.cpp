#include "ai/session/checkpoint_session.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "ai/session/checkpoint_session_testing.hpp"
#include "ai/session/session_testing.hpp"
#include "ai/session/tool_exec/tool_batch.hpp"
#include "ai/shell/background_shell.hpp"

namespace zelt::session {
namespace {

using testing::CheckpointedSession;
using testing::read;
using testing::write;

std::string id_in(const std::string& reply) {
  const auto at = reply.find("id=");
  return at == std::string::npos ? std::string{} : reply.substr(at + 3, 32);
}

TEST(CheckpointSession, CreateThenRestoreBringsBackFilesAndConversationWithASafetyCheckpoint) {
  CheckpointedSession s;
  const auto created = s.marker("create", R"({"label":"","notes":""})");
  const auto id = id_in(created);
  EXPECT_EQ(created, "✅ 检查点已创建：手动检查点（id=" + id + "）\n对话/摘要只存 app data；文件快照 mode=git_tree。");

  write(s.project.path() / "a.txt", "two\n");
  chat::UiMessage after;
  after.text = "after";
  s.session.mutable_ui_messages().push_back(after);

  const auto restored = s.marker("restore", R"({"id":")" + id + R"(","force":true})");
  ASSERT_TRUE(restored.starts_with("已从 git tree 恢复文件（1 个文件）；删除检查点外文件 0 个。对话恢复留 P0-1c。\n⏪ 已回滚到检查点 " + id))
      << restored;
  EXPECT_EQ(read(s.project.path() / "a.txt"), "one\n");
  ASSERT_EQ(s.session.ui_messages().size(), 2u);
  EXPECT_EQ(s.session.ui_messages()[0].text, "before");
  EXPECT_EQ(s.session.ui_messages()[1].role, chat::UiRole::System);
  EXPECT_TRUE(s.session.ui_messages()[1].text.starts_with("⏪ 已回滚到检查点 " + id + "（手动检查点）；取消 bg_shell 0 个"));

  const auto list = checkpoints::list_checkpoints(s.project.path());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].kind == checkpoints::CheckpointKind::PreDestructive ? list[0].notes : list[1].notes,
            "restore target " + id);
  const auto& safety = list[0].kind == checkpoints::CheckpointKind::PreDestructive ? list[0] : list[1];
  EXPECT_EQ(safety.label, "回滚前安全检查点");
  EXPECT_TRUE(restored.ends_with("\n安全检查点 id=" + safety.id)) << restored;
}

// The restore stops the background shells this session started and leaves another session's
// running: the shells carry the id of the session whose call started them.
TEST(CheckpointSession, RestoreCancelsOnlyTheShellsThisSessionStarted) {
  CheckpointedSession s;
  s.session.session_id = "session-restoring";
  const auto id = id_in(s.marker("create", "{}"));
  const std::string mine = testing::start_sleeping_shell(*session_tool_context(s.session).session_id);
  const std::string theirs = testing::start_sleeping_shell("session-other");

  const auto restored = s.marker("restore", R"({"id":")" + id + R"(","force":true})");
  EXPECT_NE(restored.find("；取消 bg_shell 1 个，"), std::string::npos) << restored;
  const auto stopped = shell::wait_background_shell(mine, std::chrono::seconds(20), std::chrono::milliseconds(20));
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->status, shell::BackgroundShellStatus(shell::BackgroundShellFailed{"已取消"}));
  EXPECT_TRUE(shell::get_background_shell(theirs)->running());
  EXPECT_TRUE(shell::cancel_background_shell(theirs));
}

TEST(CheckpointSession, AnotherConversationsCheckpointIsRefusedBeforeAnythingIsWritten) {
  CheckpointedSession s;
  const auto id = id_in(s.marker("create", "{}"));
  s.session.conversation_id = "conv-b";
  write(s.project.path() / "a.txt", "two\n");
  EXPECT_EQ(s.marker("restore", R"({"id":")" + id + R"("})"),
            "❌ 检查点失败: 检查点属于话题 conv-a，当前话题是 conv-b；P0-1c 暂不支持跨话题恢复");
  EXPECT_EQ(read(s.project.path() / "a.txt"), "two\n");
  EXPECT_EQ(checkpoints::list_checkpoints(s.project.path()).size(), 1u);
}

TEST(CheckpointSession, WithoutAProjectTheCheckpointsMadeWithoutOneAreListedAndCleaned) {
  CheckpointedSession s;
  s.session.config.project_root.reset();
  // Only this test's checkpoints without a project.
  std::filesystem::remove_all(checkpoints::checkpoint_project_dir("no-project"));
  const auto id = id_in(s.marker("create", R"({"label":"无项目"})"));
  auto made = create_checkpoint(s.session, checkpoints::CheckpointKind::TurnEnd, "", std::nullopt);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->project_key, "no-project");
  const auto list = s.marker("list", "{}");
  EXPECT_NE(list.find("- " + id + " · Manual · 无项目 · "), std::string::npos) << list;
  EXPECT_NE(list.find("- " + made->id + " · TurnEnd · 回合结束（自动） · "), std::string::npos) << list;
  // keep 0 with a maximum age removes nothing; keep 1 of one TurnEnd keeps it; dry run by default.
  const auto cleanup = s.marker("cleanup", R"({"keep":1,"max_age_days":30})");
  EXPECT_EQ(cleanup, "没有需要清理的检查点（共 2 个；保留每种自动检查点最新 1 个 / 30 天）。");
  EXPECT_EQ(checkpoints::list_checkpoints(std::nullopt).size(), 2u);
}

TEST(CheckpointSession, NoActiveConversationCannotCheckpoint) {
  CheckpointedSession s;
  s.session.conversation_id = "nowhere";
  auto made = create_checkpoint(s.session, checkpoints::CheckpointKind::Manual, "", std::nullopt);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message, "当前没有活跃话题，无法创建检查点");
}

}  // namespace
}  // namespace zelt::session
