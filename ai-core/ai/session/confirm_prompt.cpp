#include "ai/session/confirm_prompt.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>

#include <fmt/format.h>

#include "base/text_case.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "base/text_find.hpp"

namespace zelt::session {

namespace {

std::string_view pick(bool english, std::string_view zh, std::string_view en) { return english ? en : zh; }

std::string lowered(std::string_view text) { return base::unicode_lower(base::trim_unicode_space(text)); }

using base::starts_with;

std::string_view risk_label(tools::ToolRisk risk, bool english) {
  switch (risk) {
    case tools::ToolRisk::Low: return pick(english, "低", "low");
    case tools::ToolRisk::Medium: return pick(english, "中", "medium");
    case tools::ToolRisk::High: return pick(english, "高", "high");
  }
  return pick(english, "中", "medium");
}

std::string agent_mark(const PendingToolCall& call, bool english) {
  if (!call.origin) return {};
  std::string_view origin = *call.origin;
  const std::string_view name = origin.substr(0, origin.find(':'));
  return fmt::format(fmt::runtime(pick(english, " · 子 Agent `{}`", " · sub-agent `{}`")), name);
}

const std::string* string_arg(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

bool has_arg(const nlohmann::json& args, std::string_view key) { return args.is_object() && args.contains(key); }

bool is_shell_call(const PendingToolCall& call) {
  if (call.tool_name != "bg_shell" && call.tool_name != "terminal_command" && call.tool_name != "run_shell_command")
    return false;
  const std::string* command = string_arg(call.arguments, "command");
  return command && !base::trim_unicode_space(*command).empty();
}

std::string_view first_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string sandbox_mark(std::string_view summary) {
  constexpr std::string_view kPrefix = "[sandbox:";
  const std::string_view line = first_line(summary);
  if (!starts_with(line, kPrefix)) return {};
  std::string_view rest = line.substr(kPrefix.size());
  rest = rest.substr(0, rest.find(']'));
  return fmt::format(" · [sandbox:{}]", rest);
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void shell_item(std::vector<std::string>& out, const PendingToolCall& call, std::size_t number, bool english) {
  out.push_back(fmt::format(fmt::runtime(pick(english, "[{}] {} [{}风险]{}{}", "[{}] {} [{}-risk]{}{}")), number,
                            call.tool_name, risk_label(call.risk, english), agent_mark(call, english),
                            sandbox_mark(call.summary)));
  const std::string command(base::trim_unicode_space(*string_arg(call.arguments, "command")));
  out.push_back(fmt::format("    {}: {}", pick(english, "命令", "Command"), preview_first_line(command, 100)));
  const std::string* purpose = string_arg(call.arguments, "purpose");
  const std::string purpose_text = purpose && !base::trim_unicode_space(*purpose).empty()
                                       ? preview_first_line(base::trim_unicode_space(*purpose), 120)
                                       : std::string(pick(english, "未提供", "not provided"));
  out.push_back(fmt::format("    {}: {}", pick(english, "目的", "Purpose"), purpose_text));
  for (std::string_view line : lines_of(call.summary)) {
    if (starts_with(line, "⛔") || starts_with(line, "🛡")) out.push_back(fmt::format("    {}", line));
  }
}

void other_item(std::vector<std::string>& out, const PendingToolCall& call, std::size_t number, bool english) {
  out.push_back(fmt::format(fmt::runtime(pick(english, "[{}] {} [{}风险]{} {}", "[{}] {} [{}-risk]{} {}")), number,
                            call.tool_name, risk_label(call.risk, english), agent_mark(call, english), call.summary));
  const nlohmann::json& args = call.arguments;
  std::optional<std::pair<std::string_view, std::string>> detail;  // label, shown value
  const char* path_key = has_arg(args, "path") ? "path" : (has_arg(args, "file_path") ? "file_path" : nullptr);
  if (const std::string* path = path_key ? string_arg(args, path_key) : nullptr) {
    detail.emplace(pick(english, "文件", "File"), *path);
  } else {
    const char* search_key = has_arg(args, "query") ? "query" : (has_arg(args, "search") ? "search" : nullptr);
    if (const std::string* search = search_key ? string_arg(args, search_key) : nullptr) {
      detail.emplace(pick(english, "搜索", "Search"), base::cut_chars(*search, 40, "…"));
    } else if (const std::string* command = string_arg(args, "command")) {
      detail.emplace(pick(english, "命令", "Command"), base::cut_chars(*command, 40, "…"));
    }
  }
  if (!detail) return;
  if (detail->second.empty() || call.summary.find(detail->second) == std::string::npos)
    out.push_back(fmt::format("    {}: {}", detail->first, detail->second));
}

// A whole number in decimal, optionally after one "+", that fits 64 bits.
std::optional<std::uint64_t> item_number(std::string_view text) {
  if (starts_with(text, "+")) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

template <std::size_t N>
bool one_of(std::string_view text, const std::array<std::string_view, N>& forms) {
  return std::find(forms.begin(), forms.end(), text) != forms.end();
}

constexpr std::array<std::string_view, 40> kReplyForms = {
    "1", "2", "3", "4", "5", "6", "7", "y", "n", "a", "yes", "no", "ok", "allow", "approve", "reject", "deny",
    "trust", "always", "允许", "拒绝", "同意", "取消", "信任", "始终允许", "全部允许", "都允许", "允许全部",
    "全部信任", "都信任", "信任全部", "全部拒绝", "都拒绝", "拒绝全部", "allow all", "approve all", "reject all",
    "trust all", "yes all", "no all"};

}  // namespace

std::string_view confirm_legend(bool english) { return english ? kConfirmLegendEn : kConfirmLegendZh; }

std::string preview_first_line(std::string_view text, std::size_t n) {
  const std::string_view line = base::trim_unicode_space(first_line(text));
  std::string out = base::cut_chars(line, n, "…");
  std::string_view body = text;
  if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
  const std::size_t line_count = static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n')) + 1;
  if (line_count > 1) out += fmt::format("（共 {} 行）", line_count);
  return out;
}

std::string build_tool_confirm_prompt(std::span<const PendingToolCall> calls, bool english) {
  if (calls.empty()) return {};
  const auto from_agents =
      static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.origin.has_value(); }));
  std::vector<std::string> lines;
  if (from_agents == 0)
    lines.emplace_back(pick(english, "⏳ AI 请求执行以下操作：", "⏳ The AI requests the following actions:"));
  else
    lines.push_back(fmt::format(
        fmt::runtime(pick(english, "⏳ AI 请求执行以下操作（其中 {} 项来自子 Agent，请确认后子 Agent 才能继续）：",
                          "⏳ The AI requests the following actions ({} from sub-agent — confirm to continue):")),
        from_agents));
  lines.emplace_back();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (is_shell_call(calls[i]))
      shell_item(lines, calls[i], i + 1, english);
    else
      other_item(lines, calls[i], i + 1, english);
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

std::string confirm_message(std::span<const PendingToolCall> calls, bool english) {
  std::string prompt = build_tool_confirm_prompt(calls, english);
  if (prompt.empty()) return prompt;
  return fmt::format("{}\n\n{}", prompt, confirm_legend(english));
}

bool looks_like_confirm_reply(std::string_view text) {
  const std::string lower = lowered(text);
  if (lower.empty()) return false;
  if (one_of(lower, kReplyForms)) return true;
  static constexpr std::array<std::string_view, 7> kWords = {"approve", "allow", "reject", "trust", "允许", "拒绝", "信任"};
  const std::string_view view = lower;
  for (std::string_view word : kWords) {
    if (!starts_with(view, word) || view.size() <= word.size() || view[word.size()] != ' ') continue;
    const std::string_view rest = base::trim_unicode_space(view.substr(word.size() + 1));
    if (rest == "all" || rest == "全部" || item_number(rest)) return true;
  }
  return false;
}

std::optional<std::string> parse_confirm_reply(std::string_view text) {
  std::string lower = lowered(text);
  static constexpr std::array<std::string_view, 6> kTrailing = {" ", "!", ".", "~", "。", "！"};
  for (bool cut = true; cut && !lower.empty();) {
    cut = false;
    for (std::string_view end : kTrailing) {
      if (lower.size() >= end.size() && std::string_view(lower).substr(lower.size() - end.size()) == end) {
        lower.resize(lower.size() - end.size());
        cut = true;
      }
    }
  }
  if (lower.empty()) return std::nullopt;
  static constexpr std::array<std::string_view, 11> kYes = {"行", "好", "可以", "好的", "做吧", "执行吧",
                                                            "可以执行", "批准执行", "允许执行", "同意执行", "继续执行"};
  static constexpr std::array<std::string_view, 17> kNo = {
      "nope", "不许", "不要", "不用", "不了", "别做", "算了", "no way", "不允许", "不同意", "不批准", "不用了",
      "别执行", "不执行", "不要执行", "拒绝执行", "取消执行"};
  if (one_of(lower, kYes)) return "1";
  if (one_of(lower, kNo)) return "2";
  return std::nullopt;
}

std::string parse_confirm_choice(std::string_view text) {
  const std::string lower = lowered(text);
  struct Row {
    std::string_view choice;
    std::array<std::string_view, 7> forms;
  };
  static constexpr std::array<Row, 7> kTable = {{
      {"1", {"y", "ok", "yes", "allow", "approve", "允许", "同意"}},
      {"2", {"n", "no", "deny", "reject", "拒绝", "取消"}},
      {"3", {"yes all", "allow all", "approve all", "都允许", "允许全部", "全部允许"}},
      {"4", {"no all", "reject all", "都拒绝", "拒绝全部", "全部拒绝"}},
      {"5", {"a", "trust", "always", "信任", "始终允许"}},
      {"6", {"abort", "中断", "中止"}},
      {"trust all", {"7", "trust all", "都信任", "信任全部", "全部信任"}},
  }};
  for (const Row& row : kTable) {
    for (std::string_view form : row.forms)
      if (!form.empty() && form == lower) return std::string(row.choice);
  }
  if (auto reply = parse_confirm_reply(text)) return *reply;
  return lower;
}

ConfirmDecision decide_confirm_choice(std::string_view choice, std::size_t waiting) {
  using K = ConfirmDecision::Kind;
  static constexpr std::array<std::pair<std::string_view, K>, 7> kSingle = {{{"1", K::Allow},
                                                                             {"2", K::Reject},
                                                                             {"3", K::AllowAll},
                                                                             {"4", K::RejectAll},
                                                                             {"5", K::TrustTool},
                                                                             {"6", K::Abort},
                                                                             {"trust all", K::TrustAll}}};
  for (const auto& [text, kind] : kSingle)
    if (choice == text) return {kind, 0};
  if (choice == "/abort" || choice == "中断" || choice == "中止") return {K::Abort, 0};
  if (choice == "都信任" || choice == "全部信任" || choice == "信任全部") return {K::TrustAll, 0};
  const auto words = base::split_unicode_space(choice);
  if (words.size() != 2) return {};
  const std::string_view first = words[0];
  const std::string_view second = words[1];
  struct Form {
    std::array<std::string_view, 5> words;
    std::string_view chinese;  // the word that takes "全部"
    K all;
    K item;
  };
  static constexpr std::array<Form, 3> kForms = {{
      {{"a", "yes", "approve", "allow", "允许"}, "允许", K::AllowAll, K::AllowItem},
      {{"r", "no", "reject", "拒绝", ""}, "拒绝", K::RejectAll, K::RejectItem},
      {{"trust", "信任", "", "", ""}, "信任", K::TrustAll, K::TrustItem},
  }};
  for (const Form& form : kForms) {
    if (std::find(form.words.begin(), form.words.end(), first) == form.words.end() || first.empty()) continue;
    if (second == "all" || (second == "全部" && first == form.chinese)) return {form.all, 0};
    if (auto k = item_number(second); k && *k >= 1 && *k <= waiting) return {form.item, static_cast<std::size_t>(*k - 1)};
    return {};
  }
  return {};
}

bool decision_allows(ConfirmDecision::Kind kind) {
  using K = ConfirmDecision::Kind;
  return kind == K::Allow || kind == K::AllowAll || kind == K::TrustTool || kind == K::TrustAll ||
         kind == K::AllowItem || kind == K::TrustItem;
}

bool decision_rejects(ConfirmDecision::Kind kind) {
  using K = ConfirmDecision::Kind;
  return kind == K::Reject || kind == K::RejectAll || kind == K::RejectItem;
}

std::string confirm_nothing_waiting_text(bool english) {
  return std::string(pick(english, "当前无待确认的操作。", "Nothing is awaiting confirmation."));
}

std::string confirm_unrecognized_text(std::string_view answer, bool english) {
  return fmt::format(fmt::runtime(pick(english, "无法识别：{}\n\n{}", "Unrecognized: {}\n\n{}")), answer,
                     confirm_legend(english));
}

std::string confirm_partial_text(std::string_view result_line, std::span<const PendingToolCall> remaining,
                                 bool english) {
  return fmt::format(fmt::runtime(pick(english, "{}\n{}\n\n仍有 {} 项待确认\n\n{}",
                                       "{}\n{}\n\n{} item(s) still awaiting confirmation\n\n{}")),
                     result_line, build_tool_confirm_prompt(remaining, english), remaining.size(),
                     confirm_legend(english));
}

std::string confirm_all_decided_text(std::string_view result_line, bool english) {
  if (!result_line.empty()) return std::string(result_line);
  return std::string(pick(english, "✅ 已处理，继续执行…", "✅ Processed, continuing…"));
}

std::string confirm_declined_text(const std::optional<std::string>& decline_notice, bool english) {
  if (decline_notice) return *decline_notice;
  return std::string(pick(english, "⏸ 已拒绝。请发送新消息继续对话。", "⏸ Declined. Send a new message to continue."));
}

std::string approved_result_line(std::span<const std::string> names, bool english) {
  if (names.empty()) return {};
  return fmt::format(fmt::runtime(pick(english, "✅ 已批准「{}」，继续执行…", "✅ Approved 「{}」, continuing…")),
                     summarize_names(names));
}

std::string declined_result_line(std::span<const std::string> names, bool english) {
  if (names.empty()) return {};
  return fmt::format(fmt::runtime(pick(english, "🚫 已拒绝「{}」。", "🚫 Declined 「{}」.")), summarize_names(names));
}

std::string confirm_reprompt_text(std::span<const PendingToolCall> calls, bool english,
                                  const std::optional<std::string>& notice) {
  std::string out = build_tool_confirm_prompt(calls, english);
  if (notice && !notice->empty()) out += "\n\n" + *notice;
  out +=
      "\n\n回 1 批准第一项、2 拒绝第一项；3 全部批准、4 全部拒绝、5 信任第一项、7 全部信任、6 "
      "中断。也可直接发新任务（将取消待确认并处理），或发 `/中断纠偏 <新指令>`。";
  return out;
}

std::string summarize_names(std::span<const std::string> names) {
  std::vector<std::string_view> kept;
  for (const std::string& name : names)
    if (std::find(kept.begin(), kept.end(), name) == kept.end()) kept.push_back(name);
  std::string out;
  for (std::size_t i = 0; i < kept.size() && i < 5; ++i) {
    if (i) out += "」「";
    out += kept[i];
  }
  if (kept.size() > 5) out += fmt::format("」等 {} 项", kept.size());
  return out;
}

std::string wrap_steering_note(std::string_view message) {
  std::string_view text = base::trim_unicode_space(message);
  if (starts_with(text, "/steer"))
    text.remove_prefix(6);
  else if (starts_with(text, "/纠偏"))
    text.remove_prefix(std::string_view("/纠偏").size());
  text = base::trim_unicode_space(text);
  return fmt::format(
      "（用户纠偏 · 当前任务进行中）\n{}\n"
      "（请结合以上纠偏调整后续工具调用与回复，勿重复已完成步骤；插入的新指令处理完后，继续原计划中尚未完成的步骤，"
      "除非用户明确要求取消原任务；若需彻底重来请用户发送「新话题」。）",
      text);
}

}  // namespace zelt::session
