#include "ai/tool_catalog/execute/small_tool_bodies.hpp"

#include <gtest/gtest.h>

#include "ai/tool_catalog/execute/dispatch_testing.hpp"
#include "ai/tool_catalog/execute/dispatch_tool_call.hpp"
#include "ai/tool_catalog/execute/session_marker_tools.hpp"

namespace zelt::tools {
namespace {

using nlohmann::json;
using testing::shown;

std::string text_or_error(const std::expected<std::string, std::string>& result) {
  return result ? "ok " + *result : "error " + result.error();
}

class SmallToolBodies : public testing::ProjectFixture {
 protected:
  SmallToolBodies() { register_small_tool_bodies(); }
};

TEST_F(SmallToolBodies, BackupsAreListedRestoredAndCleared) {
  EXPECT_EQ(text_or_error(list_backups_tool(context())), "ok 当前没有文件备份（.zelt-agent/backups/ 为空）");
  write(".zelt-agent/backups/src/a.txt", "old a");
  write(".zelt-agent/backups/b.txt", "bb");
  write("src/a.txt", "new a");
  EXPECT_EQ(text_or_error(list_backups_tool(context())),
            "ok 共 2 个备份文件：\n- b.txt (2 bytes) → .zelt-agent/backups/b.txt\n- src/a.txt (5 bytes) → "
            ".zelt-agent/backups/src/a.txt\n\n验证通过后可用 cleanup_backups 清理；如需回滚可用 restore_backup。");

  EXPECT_EQ(text_or_error(restore_backup_tool(json::object(), context())), "error 缺少 `path`");
  EXPECT_TRUE(restore_backup_tool({{"path", "src/a.txt"}}, context()));
  config_.permissions.file.write = true;
  EXPECT_TRUE(shown(dispatch_tool_call("backup", {{"action", "list"}}, context())).starts_with("ok 共 2 个备份文件："));

  // `all` as the text "true" is not the JSON value true: without a path the store refuses.
  EXPECT_FALSE(cleanup_backups_tool({{"all", "true"}}, context()));
  EXPECT_EQ(text_or_error(cleanup_backups_tool({{"path", "b.txt"}}, context())), "ok 已清理 1 个备份文件");
  EXPECT_EQ(text_or_error(cleanup_backups_tool({{"all", true}}, context())), "ok 已清理 1 个备份文件");
  EXPECT_EQ(text_or_error(cleanup_backups_tool({{"all", true}}, context())), "ok 没有需要清理的备份");

  config_.project_root.reset();
  EXPECT_FALSE(list_backups_tool(context()));
}

TEST(DelegationControl, TheSubActionTravelsInTheMarker) {
  const struct {
    const char* arguments;
    const char* expected;
  } cases[] = {
      {R"({"sub_action":" stop ","delegation_id":"d1"})", "ok __DELEGATION_CONTROL__\nstop\nd1\n"},
      {R"({"action":"steer","delegation_id":" d2","message":"a\nb"})", "ok __DELEGATION_CONTROL__\nsteer\n d2\na\nb"},
      {R"({"sub_action":"","action":"anything"})", "ok __DELEGATION_CONTROL__\nanything\n\n"},
      {R"({"action":"control"})", "error control 需要 `sub_action`（list / steer / stop / resume）。请补上 sub_action 后重试。"},
      {R"({"sub_action":3})", "error control 需要 `sub_action`（list / steer / stop / resume）。请补上 sub_action 后重试。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(text_or_error(delegation_control_tool(json::parse(c.arguments))), c.expected);
  }
}

TEST(SkillIdArgument, NameWinsOverSkillIdWhenPresent) {
  const struct {
    const char* arguments;
    const char* expected;
  } cases[] = {
      {R"({"name":" web "})", "ok web"},
      {R"({"skill_id":"web"})", "ok web"},
      {R"({"name":"  ","skill_id":"web"})", "error 缺少 `name`（技能 id，可先用 skill(action=list) 查看）"},
      {R"({"name":3,"skill_id":"web"})", "error 缺少 `name`（技能 id，可先用 skill(action=list) 查看）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(text_or_error(skill_id_arg(json::parse(c.arguments))), c.expected);
  }
}

TEST_F(SmallToolBodies, EditorActionsWithoutAnIdeAreRefusedOnTheDispatcherRoad) {
  config_.permissions.app.control = true;
  config_.prompt_language = config::PromptLanguage::Zh;
  EXPECT_EQ(shown(dispatch_tool_call("tab_control", {{"action", "new"}}, context())),
            "Tool 工具 `new_tab` 错误: 无 IDE 连接时无法执行界面操作：new_tab（请在连接桌面 IDE 的环境中使用）");
  config_.prompt_language = config::PromptLanguage::En;
  EXPECT_EQ(ui_action_requires_ide(context(), "notebook_export"),
            "UI actions require an IDE connection: notebook_export (use this with a desktop IDE connected)");
  EXPECT_EQ(editor_action_names().size(), 21u);
}

// The work log stands in for the memory layer's: it records what the notes ask of it.
class LargeReads : public testing::ProjectFixture {
 protected:
  LargeReads() {
    install_large_read_worklog(LargeReadWorklog{
        .find_line = [this](const std::optional<std::filesystem::path>& root, std::string_view needle)
            -> std::optional<std::string> {
          roots_.push_back(root);
          if (!known_line_ || needle.find("big.txt") == std::string_view::npos) return std::nullopt;
          return *known_line_;
        },
        .append = [this](const std::optional<std::filesystem::path>&, std::string_view conclusion,
                         std::string_view next_step, std::string_view source) {
          entries_.push_back(std::string(conclusion) + " | " + std::string(next_step) + " | " + std::string(source));
        }});
  }
  ~LargeReads() override { install_large_read_worklog({}); }

  std::optional<std::string> known_line_;
  std::vector<std::optional<std::filesystem::path>> roots_;
  std::vector<std::string> entries_;
};

TEST_F(LargeReads, OnlyReadsOf32KiBOrMoreGetTheNotesAndALogLine) {
  const std::filesystem::path path = project_ / "big.txt";
  EXPECT_EQ(annotate_large_read(context(), path, std::string(32767, 'x')), std::string(32767, 'x'));
  EXPECT_TRUE(entries_.empty());

  const std::string note =
      "📌 本次读入约 32 KB。**读完请把结论写进工作日志**（`write_file` 追加一行到项目里的 `.zelt-agent/worklog.md`，格式 "
      "`- [时间] 结论 | 下一步 | 出处`）—— 原文不必留在上下文里，下次靠那行结论接上。\n";
  EXPECT_EQ(annotate_large_read(context(), path, std::string(32768, 'x')), note + std::string(32768, 'x'));
  ASSERT_EQ(entries_.size(), 1u);
  EXPECT_EQ(entries_[0], "读了 " + path.string() + "（约 32 KB） | 把结论写进本日志，原文不必留在上下文里 | read_file");
  EXPECT_EQ(roots_.back(), project_);

  known_line_ = "- [2026-01-02 10:00] big.txt 看完了 | 下一步: 无 | 出处: read_file";
  const std::string text = annotate_large_read(context(), path, std::string(40000, 'y'));
  EXPECT_TRUE(text.starts_with("🔁 **本文件你近期已经读过**（工作日志那条：" + *known_line_ +
                               "）—— 先照它的结论走，需要具体细节再用 offset/limit 取那一段，别把全文重读一遍。\n📌 本次读入约 39 KB。"))
      << text.substr(0, 400);

  ToolContext scheduled = context();
  scheduled.scheduled_task = true;
  EXPECT_EQ(annotate_large_read(scheduled, path, std::string(40000, 'y')), std::string(40000, 'y'));
  EXPECT_EQ(entries_.size(), 2u);
}

TEST_F(LargeReads, ReadFileCarriesTheNotes) {
  write("big.txt", std::string(33000, 'z'));
  config_.task.read_file_window = config::ReadFileWindowMode::Off;
  const auto result = dispatch_tool_call("read_file", {{"path", "big.txt"}}, context());
  ASSERT_TRUE(result) << shown(result);
  EXPECT_TRUE(result->starts_with("📌 本次读入约 ")) << result->substr(0, 200);
  EXPECT_EQ(entries_.size(), 1u);
}

}  // namespace
}  // namespace zelt::tools
