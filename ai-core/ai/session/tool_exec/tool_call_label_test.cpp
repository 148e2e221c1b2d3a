#include "ai/session/tool_exec/tool_call_label.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/tool_catalog/registry/tool_def_lookup.hpp"
#include "ai/tool_catalog/registry/english_tool_texts.hpp"

namespace zelt::session {
namespace {

// The icon and action of a catalogue tool, so the table checks the detail and the joining.
std::string head(std::string_view tool, LabelLanguage language = LabelLanguage::Chinese) {
  const auto def = tools::lookup_tool_def(tool);
  EXPECT_TRUE(def && def->builtin()) << tool;
  std::string action(def->builtin()->description);
  if (language == LabelLanguage::English) action = std::string(tools::english_tool_description(action));
  return action;
}

std::string detail(std::string_view tool, const nlohmann::json& args, LabelLanguage language = LabelLanguage::Chinese) {
  const auto label = tool_call_display_label(tool, args, language);
  const auto action = head(tool, language);
  const auto at = label.find(action);
  EXPECT_NE(at, std::string::npos) << label;
  return label.substr(at + action.size() + 1);
}

TEST(ToolCallDisplayLabel, DetailsByToolAndLanguage) {
  const std::string cmd60(60, 'c');
  const struct {
    const char* tool;
    nlohmann::json args;
    LabelLanguage language;
    std::string expected;
  } cases[] = {
      {"read_file", {{"path", "src/a.rs"}}, LabelLanguage::Chinese, "src/a.rs"},
      {"read_file", nlohmann::json::object(), LabelLanguage::English, "document"},
      {"run_shell_command", {{"command", cmd60 + "d"}}, LabelLanguage::Chinese, cmd60 + "…"},
      {"run_shell_command", {{"command", cmd60}}, LabelLanguage::Chinese, cmd60},
      {"web_search", {{"query", "rust"}}, LabelLanguage::Chinese, "「rust」"},
      {"write_file", nlohmann::json::object(), LabelLanguage::Chinese, "文件"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.args.dump());
    EXPECT_EQ(detail(c.tool, c.args, c.language), c.expected);
  }
}

TEST(ToolCallDisplayLabel, UnknownToolsAndEmailForms) {
  EXPECT_EQ(tool_call_display_label("no_such_tool_x", nlohmann::json::object(), LabelLanguage::Chinese),
            "💻 no_such_tool_x ");
  // Old and consolidated names: the detail follows the name as called.
  const auto old_name = tool_call_display_label("check_email", {{"uid", ""}, {"include_read", "true"}},
                                                LabelLanguage::Chinese);
  EXPECT_NE(old_name.find("检查未读邮件"), std::string::npos) << old_name;
  const auto merged = tool_call_display_label("email", {{"action", "check"}}, LabelLanguage::Chinese);
  EXPECT_EQ(merged.back(), ' ') << merged;
  const auto download = tool_call_display_label("download_email_attachment", nlohmann::json::object(),
                                                 LabelLanguage::English);
  EXPECT_NE(download.find("Download attachment ? of email UID ?"), std::string::npos) << download;
}

}  // namespace
}  // namespace zelt::session
