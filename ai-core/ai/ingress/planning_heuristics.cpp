#include "ai/ingress/planning_heuristics.hpp"

#include <algorithm>
#include <array>

#include "ai/ingress/message_wording.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "base/text_find.hpp"

namespace zelt::ingress {

namespace {

constexpr std::array<std::string_view, 14> kSkipPlanningPhrases{
    "不用计划", "不用规划", "不要计划", "别做计划", "跳过计划", "直接做", "直接执行", "直接干", "先做再说", "no plan",
    "skip the plan", "skip planning", "just do it", "without a plan"};
constexpr std::array<std::string_view, 19> kScopeWords{
    "项目", "系统", "平台", "应用", "产品", "服务", "端到端", "全流程", "整套", "从零", "project", "system", "platform",
    "application", "product", "service", "end-to-end", "from scratch", "full stack"};
constexpr std::array<std::string_view, 23> kBuildVerbs{
    "实现", "开发", "搭建", "重构", "迁移", "部署", "集成", "修复", "优化", "设计", "测试", "改造", "implement",
    "build", "develop", "refactor", "migrate", "deploy", "integrate", "fix", "optimize", "design", "test"};
constexpr std::array<std::string_view, 27> kAreaWords{
    "模块", "系统", "平台", "服务", "数据库", "前端", "后端", "界面", "api", "接口", "架构", "工作流", "自动化", "多文件",
    "多个文件", "组件", "页面", "module", "database", "frontend", "backend", "ui", "architecture", "workflow",
    "automation", "component", "page"};
constexpr std::array<std::string_view, 12> kSequenceWords{"然后", "接着", "最后", "之后", "并且",    "同时",
                                                          "以及", "then", "after that", "finally", "and also", "next"};
constexpr std::array<std::string_view, 8> kMailPhrases{"发邮件", "发送邮件", "回信", "写邮件", "邮件给",
                                                       "send email", "email to", "reply to"};
constexpr std::array<std::string_view, 18> kStepVerbs{"实现", "修复", "重构", "添加",     "删除", "优化",
                                                      "迁移", "测试", "部署", "分析",     "implement", "fix",
                                                      "refactor", "add", "remove", "migrate", "test", "deploy"};
constexpr std::array<std::string_view, 14> kToolWords{"cargo", "pytest", "npm", "pnpm", "git",  "test", "build",
                                                      "deploy", "run",   "运行", "执行", "测试", "构建", "部署"};
constexpr std::array<std::string_view, 10> kFileEndings{".rs", ".md", ".py", ".ts", ".tsx", ".js", ".json", ".toml",
                                                        ".yml", ".yaml"};

// Line feed, ";", "。", "；" and "，"; the wide set adds the ASCII "," and ".".
constexpr std::array<std::string_view, 5> kNarrowSeparators{"\n", ";", "。", "；", "，"};
constexpr std::array<std::string_view, 7> kWideSeparators{"\n", ";", "。", "；", "，", ",", "."};

enum class Length { Chars, Bytes };

// The pieces of `text` between separators (and after the last one) that reach `minimum` once
// trimmed.
std::size_t count_clauses(std::string_view text, std::span<const std::string_view> separators, std::size_t minimum,
                          Length length) {
  std::size_t count = 0;
  const auto piece_counts = [&](std::string_view piece) {
    const std::string_view trimmed = base::trim_unicode_space(piece);
    const std::size_t size = length == Length::Chars ? base::count_chars(trimmed) : trimmed.size();
    if (size >= minimum) ++count;
  };
  std::size_t start = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto separator = std::find_if(separators.begin(), separators.end(),
                                        [&](std::string_view s) { return text.substr(at).starts_with(s); });
    if (separator == separators.end()) {
      ++at;
      continue;
    }
    piece_counts(text.substr(start, at - start));
    at += separator->size();
    start = at;
  }
  piece_counts(text.substr(start));
  return count;
}

using base::contains;

}  // namespace

bool asks_to_skip_planning(std::string_view text) {
  return contains_any(base::to_unicode_lower(text), kSkipPlanningPhrases);
}

bool looks_like_project_task(std::string_view text) {
  const std::string_view trimmed = base::trim_unicode_space(text);
  const std::size_t chars = base::count_chars(trimmed);
  if (chars < 8 || is_explanatory_question(trimmed)) return false;
  const std::string lower = base::to_unicode_lower(trimmed);
  if (!contains_any(lower, kBuildVerbs)) return false;
  const bool scope = contains_any(lower, kScopeWords);
  const bool area = contains_any(lower, kAreaWords);
  const bool sequence = contains_any(lower, kSequenceWords);
  if (scope) return sequence || area || count_clauses(trimmed, kNarrowSeparators, 5, Length::Chars) >= 2;
  if (area) return chars >= 12;
  return sequence && chars >= 40;
}

bool looks_like_multi_step_request(std::string_view text, bool board_has_tasks) {
  if (board_has_tasks) return false;
  const std::string_view trimmed = base::trim_unicode_space(text);
  if (trimmed.size() < 32) return false;
  const std::string lower = base::to_unicode_lower(text);
  // A mail request is one step, however it is worded.
  if (contains_any(lower, kMailPhrases) && trimmed.size() < 160) return false;
  if (is_explanatory_question(text)) return false;
  const std::size_t clauses = count_clauses(trimmed, kNarrowSeparators, 5, Length::Bytes);
  const bool sequence = contains_any(lower, kSequenceWords);
  const bool step = contains_any(trimmed, kStepVerbs);  // as written: "Implement" does not count
  return clauses >= 3 || (sequence && step) || (step && clauses == 2 && trimmed.size() >= 141);
}

ToolCallEstimate estimate_tool_calls(std::string_view text) {
  const std::uint64_t n = base::count_chars(text);
  const std::uint64_t clauses = count_clauses(text, kWideSeparators, 4, Length::Chars);
  std::uint64_t files = 0;
  for (std::string_view word : base::split_unicode_space(text)) {
    const std::string lower = base::to_unicode_lower(word);
    if (contains(word, "/") || contains(word, "\\") ||
        std::any_of(kFileEndings.begin(), kFileEndings.end(), [&](std::string_view e) { return lower.ends_with(e); }))
      ++files;
  }
  const std::string lower = base::to_unicode_lower(text);
  const std::uint64_t tools = static_cast<std::uint64_t>(
      std::count_if(kToolWords.begin(), kToolWords.end(), [&](std::string_view w) { return contains(lower, w); }));
  const std::uint64_t g = std::min<std::uint64_t>(clauses, 8) / 2;
  const std::uint64_t p = std::min<std::uint64_t>(files, 8) + 2 + g + 2 * std::min<std::uint64_t>(tools, 6);

  ToolCallEstimate estimate;
  estimate.est_calls = p;
  if (n < 200 || files >= 2 || tools >= 2) {
    estimate.confidence = "high";
    estimate.interval_low = 4 * p >= 10 ? 4 * p / 5 : 2;
    estimate.interval_high = (6 * p + 4) / 5;
  } else if (clauses > 2 || files == 1 || tools == 1) {
    estimate.confidence = "medium";
    estimate.interval_low = 3 * p >= 10 ? 3 * p / 5 : 2;
    estimate.interval_high = 9 * p / 5;
  } else {
    estimate.confidence = "low";
    estimate.interval_low = 2;
    estimate.interval_high = std::max<std::uint64_t>(5 * (g + 2) / 2, p);
  }
  if (n > 4000 || files > 10) estimate.context = "large";
  else if (n >= 801 || files >= 4 || clauses >= 5) estimate.context = "medium";
  else estimate.context = "small";
  return estimate;
}

}  // namespace zelt::ingress
