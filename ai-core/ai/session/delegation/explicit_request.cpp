#include "ai/session/delegation/explicit_request.hpp"

#include <array>
#include <vector>

#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::delegation {
namespace {

// A clause holding one of these is passed over: it forbids delegating or keeps the work here.
constexpr std::array<std::string_view, 17> kNegations = {
    "不要", "别",     "禁止",   "无需", "不用",   "不必",   "不能",   "不允许",             "拒绝",
    "独立执行", "你自己", "自己来", "don't", "do not", "no delegation", "without delegating", "yourself"};
// A clause holding one of these asks about delegation rather than for it.
constexpr std::array<std::string_view, 18> kQuestions = {
    "是什么意思", "什么意思", "什么是", "怎么", "如何", "为什么", "了解",    "说明",    "机制",
    "原理",       "介绍",     "区别",   "how to", "what is", "explain", "why ", "meaning", "difference"};
// Work handed to me or to you; a request only when a team is named as well.
constexpr std::array<std::string_view, 4> kSelfAssignments = {"委派给我", "派给我", "委派给你", "派给你"};
constexpr std::string_view kTeam = "团队";
constexpr std::array<std::string_view, 31> kRequests = {
    "委派给",         "派给",           "分派给",           "交给子agent",   "交给子-agent",      "交给子代理",
    "交给团队",       "让子agent",      "让子-agent",       "让子代理",      "请子agent",         "请子-agent",
    "请子代理",       "用子agent",      "用子-agent",       "用子代理",      "找子agent",         "找子-agent",
    "找子代理",       "delegate this to", "delegate it to", "delegate the task to", "delegate to ", "have the subagent",
    "have the sub-agent", "ask the subagent", "ask the sub-agent", "let the subagent", "let the sub-agent",
    "hand this to",   "assign this to"};
constexpr std::array<std::string_view, 4> kAddressingVerbs = {"让", "请", "叫", "找"};
constexpr std::array<std::string_view, 24> kActionWords = {
    "来做", "去做", "处理", "负责", "完成", "实现", "修复", "检查", "审阅", "审查", "写",   "改",
    "跑",   "执行", "调研", "查",   "看",   "分析", "设计", "测试", "部署", "优化", "解释", "帮"};
constexpr std::array<std::string_view, 9> kClauseSeparators = {"\n", "!", ",", ".", ";", "！", "，", "；", "。"};

template <std::size_t N>
bool holds_any(std::string_view text, const std::array<std::string_view, N>& phrases) {
  for (std::string_view phrase : phrases)
    if (text.find(phrase) != std::string_view::npos) return true;
  return false;
}

// The clauses of `text`, cut at every separator (which belongs to neither side).
std::vector<std::string_view> clauses_of(std::string_view text) {
  std::vector<std::string_view> clauses;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t width = 0;
    for (std::string_view separator : kClauseSeparators)
      if (text.substr(at).starts_with(separator)) {
        width = separator.size();
        break;
      }
    if (width == 0) {
      ++at;
      continue;
    }
    clauses.push_back(text.substr(start, at - start));
    at += width;
    start = at;
  }
  clauses.push_back(text.substr(start));
  return clauses;
}

std::string without_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  base::for_each_code_point(text, [&](char32_t c) {
    if (!base::is_unicode_space(c)) base::append_utf8(out, c);
  });
  return out;
}

// An addressing verb right before the agent's name, and an action word after them.
bool addresses_agent(std::string_view squeezed, std::string_view name) {
  for (std::string_view verb : kAddressingVerbs) {
    const std::string call = std::string(verb) + std::string(name);
    const std::size_t at = squeezed.find(call);
    if (at == std::string_view::npos) continue;
    if (holds_any(squeezed.substr(at + call.size()), kActionWords)) return true;
  }
  return false;
}

}  // namespace

bool is_explicit_delegation_request(std::string_view message, std::span<const std::string> known_agents) {
  const std::string_view trimmed = base::trim_unicode_space(message);
  if (trimmed.empty()) return false;
  if (trimmed.find('?') != std::string_view::npos || trimmed.find("？") != std::string_view::npos ||
      trimmed.find("吗") != std::string_view::npos)
    return false;
  for (std::string_view clause : clauses_of(trimmed)) {
    const std::string text = base::unicode_lower(base::trim_unicode_space(clause));
    if (text.empty()) continue;
    if (holds_any(text, kNegations) || holds_any(text, kQuestions)) continue;
    const std::string squeezed = without_spaces(text);
    if (holds_any(squeezed, kSelfAssignments) && squeezed.find(kTeam) == std::string::npos) continue;
    if (holds_any(text, kRequests) || holds_any(squeezed, kRequests)) return true;
    for (const std::string& agent : known_agents) {
      const std::string name = without_spaces(base::unicode_lower(agent));
      if (!name.empty() && addresses_agent(squeezed, name)) return true;
    }
  }
  return false;
}

}  // namespace zelt::delegation
