#include "ai/tool_catalog/registry/english_tool_texts.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ai/tool_catalog/registry/builtin_tool_catalog.hpp"
#include "ai/tool_catalog/registry/english_tool_tables.hpp"
#include "ai/tool_catalog/registry/tool_def_lists.hpp"

namespace zelt::tools {
namespace {

using json = nlohmann::json;

// Catalogue texts that no row translates: an English list shows them in Chinese.
const std::set<std::string_view> kTextsWithoutRow = {
    "自动化（合并工具）：schedule 创建任务时必须用 allow_tools 预授权完成该任务所需的写/高风险工具（读/检索自动放行；未列出的 "
    "Shell/写文件/发信会等待授权）。list=列出定时任务与 Workflow 同步；status=查询单项（task_id/workflow_id）；schedule=创建定时任务"
    "（cron/daily_hour/weekly_weekday/interval_minutes/once_at；priority/preemptible/max_runtime_secs/resources/budget/notify/"
    "notify_target/notify_policy 可选；webhook/health_check_url/watch 可建事件触发器；timezone 可选 IANA 名或 +08:00 固定偏移，不传="
    "服务器本地时区；创建/修改/删除无需重启，≤15 秒生效）；schedule 传 draft=true 时只创建草稿（不写入 tasks.json、不启用）；manage=启"
    "停/暂停/恢复/取消/抢占/删除/丢弃检查点（task_id + sub_action: enable/disable/pause/resume/cancel/preempt/delete/run_now/"
    "clear_checkpoint）",
    "schedule：建任务时预授权工具名（如 [\"run_shell_command\",\"write_file\",\"send_email\"]）。读/检索工具默认自动放行；这里列出的"
    "工具执行时不再逐次申请，未列出的写/Shell 高风险工具会等待授权。创建任务前就应把完成该任务所需的工具列全。",
};

// Rows kept for wordings that no current catalogue text uses, with their fixed English texts.
const std::set<std::string_view> kRowsOfOlderWordings = {
    "另存当前文档",
    "删除 Notebook 单元格",
    "列出 MCP 服务器连接状态与可用工具",
    "【UI 控制台专用】向内建控制台发送命令。一般任务请用 run_shell_command / bg_shell",
    "列名",
    "密送",
    "要删除的技能 id",
    "如 1024x1024",
    "执行间隔（分钟），最小 5",
};

TEST(EnglishToolTexts, QuotedRowsTranslateExactly) {
  const struct {
    bool tool_table;
    std::string_view chinese;
    std::string_view english;
  } rows[] = {
      {true, "另存当前文档", "Save the current document under a new path."},
      {true, "要修改的字段列表（1–20 个）", "Fields to change (1–20 entries)"},
      {true,
       "文档 IO（合并工具）：save_as=另存（path）；reload=按编码重载（encoding 可选）；print=打印（mode: rendered/source）",
       "Document IO (merged): save_as=save as (path); reload=reload with encoding (optional); print=print (mode: "
       "rendered/source)."},
      {true,
       "【UI 控制台专用】向内建控制台发送命令。一般任务请用 run_shell_command / bg_shell。授权前必须用 purpose 说明目的。",
       "[Built-in console only] Send a command to the built-in console. Use run_shell_command / bg_shell for general "
       "tasks. Before approval, state the intent in `purpose`."},
      {false, "列名", "Column name"},
      {false, "send：密送", "send: BCC"},
      {false, "**必填**：要执行的 SQL", "Required: the SQL to run"},
      {false, "执行间隔（分钟），最小 5", "Interval in minutes (min 5)"},
      {false, "间隔分钟（最小 5）", "Interval in minutes (min 5)"},
      {false, "argon2 内存 KiB（默认 19456）", "argon2 memory KiB (default 19456)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.chinese);
    const auto translated =
        row.tool_table ? translate_tool_description(row.chinese) : translate_param_description(row.chinese);
    EXPECT_EQ(translated, row.english);
  }
  // Each table answers only for its own keys.
  EXPECT_EQ(translate_param_description("另存当前文档"), "另存当前文档");
  EXPECT_EQ(translate_tool_description("列名"), "列名");
}

TEST(EnglishToolTexts, OnlyTheWholeTextMatchesAndAMissReturnsTheCallersText) {
  for (const std::string text : {"另存当前文档 ", " 另存当前文档", "另存当前", "列名。", "Column name", ""}) {
    SCOPED_TRACE(text);
    const auto description = translate_tool_description(text);
    const auto parameter = translate_param_description(text);
    EXPECT_EQ(description.data(), text.data());
    EXPECT_EQ(description.size(), text.size());
    EXPECT_EQ(parameter.data(), text.data());
  }
}

TEST(EnglishToolTexts, SchemaCopiesTranslateOnlyChineseDescriptionMembers) {
  const auto schema = json::parse(R"({
    "type": "object",
    "title": "列名",
    "properties": {
      "column": {"type": "string", "description": "列名", "summary": "列名"},
      "english": {"type": "string", "description": "Already English"},
      "marks": {"type": "string", "description": "（）"},
      "items": {"type": "array", "items": {"type": "object", "properties": {"x": {"description": "密送"}}}},
      "description": {"type": "string", "description": "tools：按档位过滤"},
      "unknown": {"type": "string", "description": "没有这一行"},
      "number": {"description": 5}
    }
  })");
  const auto english = localize_tool_schema(schema, true);
  EXPECT_EQ(english.dump(), json::parse(R"({
    "type": "object",
    "title": "列名",
    "properties": {
      "column": {"type": "string", "description": "Column name", "summary": "列名"},
      "english": {"type": "string", "description": "Already English"},
      "marks": {"type": "string", "description": "（）"},
      "items": {"type": "array", "items": {"type": "object", "properties": {"x": {"description": "BCC"}}}},
      "description": {"type": "string", "description": "tools: filter by tier"},
      "unknown": {"type": "string", "description": "没有这一行"},
      "number": {"description": 5}
    }
  })")
                                .dump());
  EXPECT_EQ(translate_schema_descriptions(schema), english);
  EXPECT_EQ(localize_tool_schema(schema, false), schema);
  EXPECT_EQ(localize_tool_schema(json::array({json::object({{"description", "列名"}})}), true).dump(),
            R"([{"description":"Column name"}])");
  EXPECT_EQ(localize_tool_schema(json("列名"), true), json("列名"));
}

bool sorted_length_first(std::span<const TextRow> rows) {
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto a = rows[i - 1].chinese, b = rows[i].chinese;
    if (a.size() > b.size() || (a.size() == b.size() && a >= b)) return false;
  }
  return true;
}

// Whether `text` holds CJK punctuation (U+3000-U+303F) or a full-width form (U+FF00-U+FFEF).
bool holds_full_width_punctuation(std::string_view text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (lead == 0xE3 && (second == 0x80 || second == 0x81)) return true;
    if (lead == 0xEF && second >= 0xBC && second <= 0xBF) return true;
  }
  return false;
}

TEST(EnglishToolTexts, TablesAreOrderedUniqueAndWrittenInAsciiPunctuation) {
  for (const auto rows : {tool_description_rows(), parameter_description_rows()}) {
    EXPECT_TRUE(sorted_length_first(rows));
    for (const auto& row : rows) {
      SCOPED_TRACE(row.chinese);
      EXPECT_FALSE(row.english.empty());
      EXPECT_NE(row.english, row.chinese);
      EXPECT_FALSE(holds_full_width_punctuation(row.english));
    }
  }
}

bool is_ascii(std::string_view text) {
  for (const unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

void collect_descriptions(const json& value, std::vector<std::string>& out) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it.key() == "description" && it->is_string())
        out.push_back(it->get<std::string>());
      else
        collect_descriptions(*it, out);
    }
  } else if (value.is_array()) {
    for (const auto& element : value) collect_descriptions(element, out);
  }
}

TEST(EnglishToolTexts, TheEnglishFullListLeavesChineseOnlyWhereNoRowExists) {
  std::vector<std::string> chinese, english;
  collect_descriptions(cached_tool_defs(false), chinese);
  collect_descriptions(cached_tool_defs(true), english);
  ASSERT_EQ(chinese.size(), english.size());
  std::set<std::string_view> untranslated;
  for (std::size_t i = 0; i < chinese.size(); ++i)
    if (english[i] == chinese[i] && !is_ascii(chinese[i])) untranslated.insert(chinese[i]);
  for (const auto text : untranslated) EXPECT_TRUE(kTextsWithoutRow.contains(text)) << text;
  EXPECT_EQ(untranslated.size(), kTextsWithoutRow.size());

  const std::set<std::string> catalogue_texts(chinese.begin(), chinese.end());
  for (const auto rows : {tool_description_rows(), parameter_description_rows()})
    for (const auto& row : rows) {
      SCOPED_TRACE(row.chinese);
      EXPECT_NE(catalogue_texts.contains(std::string(row.chinese)), kRowsOfOlderWordings.contains(row.chinese));
    }
}

}  // namespace
}  // namespace zelt::tools
