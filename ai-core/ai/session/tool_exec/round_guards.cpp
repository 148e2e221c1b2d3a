#include "ai/session/tool_exec/round_guards.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::session {

namespace {

constexpr std::size_t kShortReplyChars = 400;

constexpr std::string_view kLoopText =
    "⚠️ 检测到严重工具循环（重复调用同一工具/参数）。已自动终止本轮，未执行新的高风险操作。请调整策略后重试。";

constexpr std::string_view kStopHint =
    "（系统提示：你已经调用了多个工具。如果已收集到足够信息，**必须立即停止调用工具**，直接给出最终答案。不要因为\"还可以再看看"
    "\"而继续检索。停止前先把已经确认的结论/产物写入文件或任务板，再继续——不要只留在上下文里；不要为找信息反复换关键词重搜。"
    "如果任务面板上的子任务已全部完成(✅)，直接汇报结果。如果需要的信息确实不足，请明确告诉用户缺少什么，不要无目的地继续搜索。）";

constexpr std::array<std::string_view, 12> kReasonWords = {"因为",    "由于",   "原因",    "缺少",    "需要",    "权限",
                                                           "环境",    "配置",   "because", "due to",  "missing", "permission"};
constexpr std::array<std::string_view, 25> kExcuses = {
    "我无法完成",       "我无法满足",       "无法完成此",       "无法满足此",       "我无法执行",
    "我不能完成",       "我不能执行",       "无法执行此",       "无法继续执行",     "抱歉，我无法",
    "抱歉，无法",       "很抱歉，我无法",   "很抱歉，无法",     "我做不到",         "无法做到",
    "i cannot complete", "i can't complete", "i cannot fulfill", "i can't fulfill", "i am unable to complete",
    "i'm unable to complete", "i cannot do this", "无法满足验证", "无法验证", "cannot verify"};
constexpr std::array<std::string_view, 18> kQuestionWords = {"什么",   "为何",    "为什么",   "怎么",  "如何",   "是不是",
                                                             "能不能", "可以吗",  "吗？",     "吗?",   "是什么", "有哪些",
                                                             "什么意思", "explain", "what ", "how ", "why ",  "which "};
constexpr std::array<std::string_view, 27> kCompletion = {
    "已完成", "已经完成", "完成。",   "已完成。", "已修改",   "已经修改", "已修复",    "已经修复",    "已创建",
    "已写入", "已执行",   "已处理",   "已搞定",   "搞定",     "已更新",   "已经更新",  "任务完成",    "全部完成",
    "修改完成", "修复完成", "已完成修复", "已完成修改", "done", "completed", "fixed", "已解决", "问题已解决"};
constexpr std::array<std::string_view, 6> kNothingOpen = {"无未完成", "没有未完成", "未完成项：无", "未完成项: 无",
                                                          "no incomplete", "all completed"};
constexpr std::array<std::string_view, 16> kIncompleteMarks = {
    "0 落盘",       "零落盘",       "无产物",         "没有产物",         "未落盘",   "没有落盘",
    "未产生任何输出", "命令未执行", "到达工具上限",   "到达轮次上限",     "工具调用上限", "轮次上限",
    "预算用尽",     "no files written", "hit the tool limit", "tool call limit"};
constexpr std::array<std::string_view, 8> kIncompleteWords = {"未完成",   "没有完成", "未能完成",      "没做完",
                                                              "还没完成", "尚未完成", "not completed", "incomplete"};
constexpr std::array<std::string_view, 35> kActionVerbs = {
    "修复", "修改", "实现",   "重构",      "优化",    "添加",   "新增",    "删除",    "写入",    "创建",
    "执行", "运行", "安装",   "配置",      "部署",    "排查",   "实现",    "编写",    "生成",    "发送",
    "fix ", "implement", "refactor", "add ", "remove", "write ", "create ", "run ", "execute", "install",
    "configure", "deploy", "generate", "send ", "modify"};
constexpr std::array<std::string_view, 14> kAcknowledgements = {"好的", "好",       "嗯",       "继续",   "收到",
                                                                 "ok",   "okay",     "sure",     "继续执行", "正在处理",
                                                                 "稍等", "请稍候",   "明白",     "了解"};

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& phrases) {
  return std::ranges::any_of(phrases, [text](std::string_view p) { return text.find(p) != std::string_view::npos; });
}

// The trimmed text when it is not empty and at most `limit` characters long.
std::optional<std::string_view> short_text(std::string_view text, std::size_t limit) {
  const auto trimmed = base::trim_unicode_space(text);
  if (trimmed.empty() || base::count_code_points(trimmed) > limit) return std::nullopt;
  return trimmed;
}

}  // namespace

std::string round_limit_text(std::string_view label, std::uint64_t count, std::uint64_t limit, std::string_view unit,
                             std::string_view executed) {
  if (!executed.empty())
    return fmt::format("⚠️ {}已达上限（{}/{} {}）。\n\n已执行：\n{}\n\n请根据以上结果回答，或重新发送消息继续。", label, count,
                       limit, unit, executed);
  return fmt::format("⚠️ {}已达上限（{}/{} {}），已自动截断。请根据已获取的信息回答，或重新发送消息继续。", label, count,
                     limit, unit);
}

RoundGuardOutcome check_tool_round_counters(const RoundLimits& limits, const RoundCounters& counters,
                                            std::string_view executed) {
  using Kind = RoundGuardOutcome::Kind;
  if (counters.calls >= limits.max_calls)
    return {Kind::CallLimit, round_limit_text("工具调用", counters.calls, limits.max_calls, "次", executed)};
  if (counters.rounds >= limits.max_rounds)
    return {Kind::RoundLimit, round_limit_text("工具轮次", counters.rounds, limits.max_rounds, "轮", executed)};
  if (counters.calls >= limits.calls_warning) return {Kind::Warn, {}};
  return {};
}

std::optional<RoundGuardOutcome> detect_tool_loop(std::span<const std::string> earlier,
                                                  std::span<const std::string> current) {
  const RoundGuardOutcome loop{RoundGuardOutcome::Kind::Loop, std::string(kLoopText)};
  if (current.size() > 4 && std::ranges::all_of(current, [&](const std::string& s) { return s == current.front(); }))
    return loop;
  for (const auto& signature : current) {
    const auto count = std::ranges::count(earlier, signature) + std::ranges::count(current, signature);
    if (count > 3) return loop;
  }
  return std::nullopt;
}

RoundGuardAnswer apply_round_guard_outcome(History& history, const RoundGuardOutcome& outcome) {
  using Kind = RoundGuardOutcome::Kind;
  switch (outcome.kind) {
    case Kind::Continue:
      return {};
    case Kind::Warn:
      history.push_back(chat::text_message("user", std::string(kStopHint)));
      return {RoundGuardAnswer::Next::ContinueWithHint, {}};
    case Kind::CallLimit:
    case Kind::RoundLimit:
    case Kind::Loop:
      history.push_back(chat::text_message("assistant", outcome.text));
      return {RoundGuardAnswer::Next::Stop, outcome.text};
  }
  return {};
}

bool looks_like_inability_excuse(std::string_view text) {
  const auto trimmed = short_text(text, kShortReplyChars);
  if (!trimmed || contains_any(*trimmed, kReasonWords)) return false;
  return contains_any(base::to_unicode_lower(*trimmed), kExcuses);
}

bool is_action_request(std::string_view text) {
  const auto trimmed = base::trim_unicode_space(text);
  if (trimmed.empty()) return false;
  if (contains_any(base::to_unicode_lower(trimmed), kQuestionWords)) return false;
  if (trimmed.find('?') != std::string_view::npos || trimmed.find("？") != std::string_view::npos) return false;
  if (base::count_code_points(trimmed) < 25) return false;
  return has_action_verb(trimmed);
}

bool claims_completion(std::string_view text) {
  const auto trimmed = short_text(text, kShortReplyChars);
  return trimmed && contains_any(*trimmed, kCompletion);
}

bool admits_incomplete(std::string_view text) {
  const auto trimmed = base::trim_unicode_space(text);
  if (trimmed.empty()) return false;
  const auto lower = base::to_unicode_lower(trimmed);
  if (contains_any(lower, kNothingOpen)) return false;
  if (contains_any(lower, kIncompleteMarks)) return true;
  return contains_any(base::to_unicode_lower(base::prefix_chars(trimmed, 240)), kIncompleteWords);
}

bool intent_allows_verb(std::string_view text, std::string_view verb) {
  if (text.find(verb) == std::string_view::npos) return false;
  return text.find('?') == std::string_view::npos && text.find("？") == std::string_view::npos;
}

bool has_action_verb(std::string_view text) {
  const auto trimmed = base::trim_unicode_space(text);
  if (trimmed.empty()) return false;
  const auto lower = base::to_unicode_lower(trimmed);
  return std::ranges::any_of(kActionVerbs, [&](std::string_view verb) { return intent_allows_verb(lower, verb); });
}

bool is_substantive_reply(std::string_view text) {
  const auto trimmed = base::trim_unicode_space(text);
  if (trimmed.empty()) return false;
  const auto chars = base::count_code_points(trimmed);
  if (chars > 39) return true;
  const auto lower = base::to_unicode_lower(trimmed);
  for (std::string_view ack : kAcknowledgements)
    if (lower == ack || lower == std::string(ack) + "。" || lower == std::string(ack) + "!") return false;
  return chars >= 16;
}

}  // namespace zelt::session
