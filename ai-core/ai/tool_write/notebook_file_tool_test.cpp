#include "ai/tool_write/notebook_file_tool.hpp"

#include <gtest/gtest.h>

#include "ai/tool_catalog/execute/approved_tool_call.hpp"
#include "ai/tool_write/write_testing.hpp"

namespace zelt::tools::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class NotebookFileToolTest : public WriteFixture {
 protected:
  // The notebook tool belongs to the app-control class.
  NotebookFileToolTest() { config_.permissions.app.control = true; }

  // One `notebook` create call on the approved road (no IDE registered).
  ToolCallResult create(json arguments) const {
    arguments["action"] = "create";
    std::vector<chat::AppAction> ide_actions;
    return execute_approved_tool_call("notebook", arguments, context(), ide_actions);
  }
  json notebook(const std::string& file) const { return json::parse(read(project_ / file)); }
};

TEST_F(NotebookFileToolTest, CodeAndMarkdownCellsLandThroughTheWriteToolWithBackupAndRecord) {
  const std::string file = (project_ / "nb.ipynb").string();
  const json cells = json::array({{{"source", "print(1)"}, {"language", "python"}},
                                  {{"source", "# Title"}, {"kind", "MD"}, {"language", "markdown"}},
                                  {{"source", "x = 2"}, {"kind", "Code"}}});
  EXPECT_EQ(shown(create({{"path", file}, {"cells", cells}})),
            "ok ✅ 已创建 Notebook：" + file + "（3 个单元格，python）\n已写入 " + file);
  const std::string expected = R"nb({
  "cells": [
    {
      "cell_type": "code",
      "execution_count": null,
      "metadata": {
        "language": "python"
      },
      "outputs": [],
      "source": "print(1)"
    },
    {
      "cell_type": "markdown",
      "metadata": {
        "language": "markdown"
      },
      "source": "# Title"
    },
    {
      "cell_type": "code",
      "execution_count": null,
      "metadata": {},
      "outputs": [],
      "source": "x = 2"
    }
  ],
  "metadata": {
    "kernelspec": {
      "display_name": "Python 3",
      "language": "python",
      "name": "python3"
    },
    "language_info": {
      "name": "python"
    }
  },
  "nbformat": 4,
  "nbformat_minor": 5
})nb";
  EXPECT_EQ(read(file), expected);

  // Replacing it needs overwrite=true (as a boolean); the old notebook is backed up.
  const json again = {{"path", file}, {"cells", json::array({{{"source", "y"}}})}};
  json as_text = again;
  as_text["overwrite"] = "true";
  EXPECT_EQ(shown(create(as_text)),
            "Tool 工具 `notebook` 错误: Notebook 已存在：" + file + "。如需覆盖请传 overwrite=true；如需修改已有文件请先用 read_file 读取。");
  json replacing = again;
  replacing["overwrite"] = true;
  config_.prompt_language = config::PromptLanguage::En;
  EXPECT_EQ(shown(create(replacing)), "ok ✅ Created notebook: " + file + " (1 cells, python)\nWrote " + file);
  EXPECT_EQ(read(project_ / ".zelt-agent/backups/nb.ipynb"), expected);
  const auto records = change_records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["action"], "create");
  EXPECT_EQ(records[1]["action"], "overwrite");
  EXPECT_EQ(records[1]["tool"], "write_file");
}

TEST_F(NotebookFileToolTest, KernelRows) {
  struct Case {
    json language;  // the `language` argument; null for none
    json cell_language;
    std::string written;
    std::string name;
    std::string display;
  };
  const std::vector<Case> cases = {
      {nullptr, nullptr, "python", "python3", "Python 3"},
      {"  PY ", nullptr, "PY", "python3", "Python 3"},
      {"js", nullptr, "js", "javascript", "JavaScript"},
      {"javascript", nullptr, "javascript", "javascript", "JavaScript"},
      {"ts", nullptr, "ts", "typescript", "TypeScript"},
      {"typescript", nullptr, "typescript", "typescript", "TypeScript"},
      {"rust", nullptr, "rust", "rust", "Rust"},
      {"pwsh", nullptr, "pwsh", "powershell", "PowerShell"},
      {"powershell", nullptr, "powershell", "powershell", "PowerShell"},
      {"cs", nullptr, "cs", ".net-csharp", "C#"},
      {"csharp", nullptr, "csharp", ".net-csharp", "C#"},
      {"java", nullptr, "java", "java", "Java"},
      {"SQL", nullptr, "SQL", "sql", "SQL"},
      {"sh", nullptr, "sh", "bash", "Bash"},
      {"bash", nullptr, "bash", "bash", "Bash"},
      {"r", nullptr, "r", "ir", "R"},
      {"Julia", nullptr, "Julia", "Julia", "Julia"},
      {"   ", " Rust ", "Rust", "rust", "Rust"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    const std::string file = fmt::format("k{}.IPYNB", n++);
    json cell = {{"source", "1"}};
    if (!c.cell_language.is_null()) cell["language"] = c.cell_language;
    json arguments = {{"path", (project_ / file).string()}, {"cells", json::array({cell})}};
    if (!c.language.is_null()) arguments["language"] = c.language;
    ASSERT_TRUE(create(arguments));
    const json meta = notebook(file)["metadata"];
    EXPECT_EQ(meta["kernelspec"], (json{{"display_name", c.display}, {"language", c.written}, {"name", c.name}}));
    EXPECT_EQ(meta["language_info"], (json{{"name", c.written}}));
  }
}

TEST_F(NotebookFileToolTest, Refusals) {
  const std::string file = (project_ / "r.ipynb").string();
  struct Case {
    const char* name;
    json arguments;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"not ipynb", {{"path", (project_ / "r.json").string()}, {"cells", json::array({{{"source", "1"}}})}},
       "Tool 工具 `notebook` 错误: notebook create 的 path 必须是 `.ipynb` 文件"},
      {"no cells", {{"path", file}}, "Tool 工具 `notebook` 错误: notebook create 需要非空的 cells 数组"},
      {"empty cells", {{"path", file}, {"cells", json::array()}}, "Tool 工具 `notebook` 错误: notebook create 需要非空的 cells 数组"},
      {"missing source", {{"path", file}, {"cells", json::array({{{"source", "1"}}, {{"kind", "code"}}})}},
       "Tool 工具 `notebook` 错误: cells[1] 缺少 source"},
      {"unknown kind", {{"path", file}, {"cells", json::array({{{"source", "1"}}, {{"source", "2"}, {"kind", "Raw"}}})}},
       "Tool 工具 `notebook` 错误: cells[1].kind 不支持：raw（可用 code / markdown）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(create(c.arguments)), c.shown);
  }
  EXPECT_FALSE(fs::exists(file));

  config_.permissions.file.write = false;
  EXPECT_EQ(shown(create({{"path", file}, {"cells", json::array({{{"source", "1"}}})}})),
            "Tool 工具 `notebook` 错误: 文件写入权限未开启：请在 AI 设置 → 权限中开启「文件写入」，或让用户手动创建 Notebook。");
}

TEST(FirstCellLanguage, GivenFirstThenTheFirstNonBlankCellLanguage) {
  const json cells = json::array({{{"language", "  "}}, {{"language", " sql "}}, {{"language", "r"}}});
  EXPECT_EQ(first_cell_language(std::string("js"), cells), "js");
  EXPECT_EQ(first_cell_language(std::nullopt, cells), "sql");
  EXPECT_EQ(first_cell_language(std::nullopt, json::array({{{"source", "x"}}})), std::nullopt);
}

}  // namespace
}  // namespace zelt::tools::testing
