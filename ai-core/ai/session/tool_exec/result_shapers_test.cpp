#include "ai/session/tool_exec/result_shapers.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/text_truncate.hpp"

namespace zelt::session {
namespace {

// Characters numbered so that a wrong cut shows: "0123456789" repeated, line feeds every 100.
std::string numbered(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += (i % 100 == 99) ? '\n' : static_cast<char>('0' + i % 10);
  return text;
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(GuardToolResultSecrets, CutsTheChattyToolsByTheirBudgetAndMode) {
  secret_guard::SecretGuardConfig guard;
  const auto text = numbered(10000);
  const auto middle = [&](std::size_t head, std::size_t tail, std::size_t left_out) {
    return text.substr(0, head) + "\n\n…（中间省略 " + std::to_string(left_out) +
           " 字符：共 100 行，10000 字符。尾部保留退出码与错误信息；需要完整内容请缩小输出范围重跑。）\n\n" +
           text.substr(text.size() - tail);
  };
  const struct {
    const char* tool;
    bool scheduled;
    std::string input;
    std::string expected;
  } cases[] = {
      {"run_shell_command", false, text, middle(3200, 4800, 2000)},
      {"run_shell_command", true, text, middle(1400, 2100, 6500)},
      {"read_file", false, numbered(9000),
       numbered(9000).substr(0, 8000) +
           "\n\n…（结果已截断：共 90 行，9000 字符。如需完整内容，请用更精确的搜索条件或指定行范围重新读取。）"},
      // Outside the table: never cut.
      {"terminal_command", false, text, text},
      // 3000 characters but 9000 bytes: under the character budget.
      {"fetch_url", false, repeat("中", 3000), repeat("中", 3000)},
      {"read_file", false, numbered(8000), numbered(8000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + (c.scheduled ? " scheduled" : ""));
    EXPECT_EQ(guard_tool_result_secrets(guard, c.scheduled, c.tool, nlohmann::json::object(), c.input), c.expected);
  }
}

TEST(GuardToolResultSecrets, MaskingOffLeavesAKeyInPlace) {
  secret_guard::SecretGuardConfig guard;
  guard.enabled = false;
  const std::string text = "key=sk-proj-ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
  EXPECT_EQ(guard_tool_result_secrets(guard, false, "terminal_command", nlohmann::json::object(), text), text);
  std::string masked = text;
  mask_text_secrets(masked, guard);
  EXPECT_EQ(masked, text);
}

TEST(FoldRepeatedToolResult, FoldsLongExactRepeatsOfEarlierToolMessagesOnly) {
  const auto message = [](std::string role, std::string text) {
    chat::ChatMessage m;
    m.role = std::move(role);
    m.content = std::move(text);
    return m;
  };
  const auto long_text = std::string(2000, 'x');
  const auto short_text = std::string(1999, 'y');
  const std::vector<chat::ChatMessage> history{message("user", "z" + long_text), message("tool", long_text),
                                               message("tool", short_text), message("assistant", std::string(2000, 'a'))};
  const auto note = "…（`read_file` 本次结果与上下文中已有的一份完全相同（2000 字符），已省略不重复占用上下文；需要查看请直接引用上文那份。）";
  EXPECT_EQ(fold_repeated_tool_result(history, "read_file", long_text), note);
  EXPECT_EQ(fold_repeated_tool_result(history, "read_file", short_text), short_text);
  // The same text in an assistant message is no repeat.
  EXPECT_EQ(fold_repeated_tool_result(history, "read_file", std::string(2000, 'a')), std::string(2000, 'a'));
  EXPECT_EQ(fold_repeated_tool_result({}, "read_file", long_text), long_text);
}

TEST(DescribeResultSource, NamesTheCommandThePathOrTheFiles) {
  const auto long_path = std::string(200, 'p');
  const struct {
    const char* tool;
    nlohmann::json args;
    std::string expected;
  } cases[] = {
      {"run_shell_command", {{"command", "ls"}}, "run_shell_command 命令"},
      {"bg_shell", nlohmann::json::object(), "bg_shell 命令"},
      {"read_file", {{"path", "src/a.rs"}}, "read_file src/a.rs"},
      {"read_file", {{"path", long_path}}, "read_file " + base::truncate_with_note(long_path, 160)},
      {"read_files_batch", {{"paths", {"a", "b", "c"}}}, "read_files_batch a 等 3 个文件"},
      {"read_files_batch", {{"paths", {"a"}}}, "read_files_batch a"},
      {"read_file", {{"path", ""}}, "read_file"},
      {"web_search", {{"query", "x"}}, "web_search"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(describe_result_source(c.tool, c.args), c.expected);
  }
}

}  // namespace
}  // namespace zelt::session
