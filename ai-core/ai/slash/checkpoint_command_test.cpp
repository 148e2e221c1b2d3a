#include "ai/slash/checkpoint_command.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/checkpoints/checkpoint_testing.hpp"
#include "ai/session/checkpoint_session_testing.hpp"
#include "ai/slash/slash_executor.hpp"
#include "ai/slash/slash_command.hpp"

namespace zelt::slash {
namespace {

std::string run(session::Session& session, const char* line) {
  auto command = parse_slash_command(line);
  EXPECT_TRUE(command) << line;
  return command ? run_slash_command(session, *command, std::nullopt) : std::string{};
}

TEST(CheckpointCommand, CreateListAndPreviewThroughTheCheckpointStore) {
  session::testing::CheckpointedSession s;
  EXPECT_EQ(run(s.session, "/checkpoint"), "暂无检查点。");

  // A title of blanks only: an untitled manual checkpoint.
  const auto created = run(s.session, "/checkpoint create    ");
  const auto list = checkpoints::list_checkpoints(s.project.path());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].kind, checkpoints::CheckpointKind::Manual);
  EXPECT_EQ(created, "✅ 检查点已创建：手动检查点（id=`" + list[0].id + "` · files=git_tree）");

  EXPECT_EQ(run(s.session, "/检查点 列表"),
            "检查点（最新在前）：\n• `" + list[0].id +
                "` · Manual · 手动检查点\n回滚：让 AI 调用 checkpoint(action=restore, id=…)，需确认；清理用 cleanup（默认只列清单）。");

  const auto preview = run(s.session, ("/checkpoint preview  " + list[0].id).c_str());
  EXPECT_TRUE(preview.starts_with("检查点 " + list[0].id + " · 手动检查点 · ")) << preview;
  EXPECT_NE(preview.find("  （无差异）\n"), std::string::npos) << preview;
  EXPECT_TRUE(run(s.session, "/checkpoint preview nope").starts_with("❌ 预览失败：读取检查点 nope 失败"));

  s.session.config.project_root.reset();
  EXPECT_EQ(run(s.session, "/checkpoint preview x"), "没有项目根，无法预览文件检查点。");
  s.session.conversation_id = "gone";
  EXPECT_EQ(run(s.session, "/checkpoint create t"), "❌ 检查点创建失败：当前没有活跃话题，无法创建检查点");
}

TEST(CheckpointCommand, TheListShowsTheNewestTwentyAndARestoreIsOnlyExplained) {
  session::testing::CheckpointedSession s;
  std::vector<checkpoints::CheckpointV2Meta> metas;
  for (int i = 0; i < 25; ++i) {
    auto meta = checkpoints::testing::meta_of(fmt::format("c{:02}", i), 1000 + i, s.project.path());
    meta.label = fmt::format("L{}", i);
    meta.conversation_id = "conv-a";
    metas.push_back(meta);
  }
  checkpoints::testing::store(s.project.path(), metas, "");
  const auto listed = run(s.session, "/checkpoint list");
  std::size_t lines = 0;
  for (std::size_t at = listed.find("• "); at != std::string::npos; at = listed.find("• ", at + 1)) ++lines;
  EXPECT_EQ(lines, 20u);
  EXPECT_TRUE(listed.starts_with("检查点（最新在前）：\n• `c24` · Manual · L24\n")) << listed;
  EXPECT_NE(listed.find("• `c05` · Manual · L5\n回滚："), std::string::npos) << listed;
  EXPECT_EQ(listed.find("`c04`"), std::string::npos);

  session::testing::write(s.project.path() / "a.txt", "changed\n");
  EXPECT_EQ(run(s.session, "/checkpoint restore c24"),
            "未知 checkpoint 子命令：restore c24\n用法：/checkpoint [list|create [标题]|preview <id>]\nrestore "
            "必须走工具确认流：让 AI 调用 checkpoint(action=restore, id=…)。");
  EXPECT_EQ(session::testing::read(s.project.path() / "a.txt"), "changed\n");
}

}  // namespace
}  // namespace zelt::slash
