#include "ai/permissions/grant_wording.hpp"

#include <algorithm>
#include <span>

#include "ai/tool_catalog/registry/builtin_tool_catalog.hpp"
#include "ai/tool_catalog/registry/custom_tool.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::permissions {
namespace {

using Words = std::span<const std::string_view>;

constexpr std::string_view kLongTerm[] = {"以后都",   "以后可以", "以后用",   "长期允许",    "长期授权",     "长期使用",
                                          "永久允许", "永久授权", "一直允许", "一直用",      "一直可以",     "from now on",
                                          "always allow", "permanently", "for good"};
constexpr std::string_view kNegation[] = {"不要", "别",    "禁止",   "不允许", "不可",        "无需",
                                          "不用", "don't", "do not", "never",  "not allowed", "forbid"};
constexpr std::string_view kQuestion[] = {"能不能", "可以吗", "能否", "是否", "吗", "can you", "could you", "is it possible"};
constexpr std::string_view kPast[] = {"之前", "以前", "上次", "刚才", "曾经", "用过", "previously", "last time", "used to"};
constexpr std::string_view kUseVerbsZh[] = {"使用", "调用", "允许使用", "可以用", "请用"};
constexpr std::string_view kUseVerbsEn[] = {"use", "call", "allow"};
constexpr std::string_view kNotBareUse[] = {"应用", "启用", "采用", "利用", "重用", "使用", "调用"};
constexpr std::string_view kMailVerbs[] = {"发", "发送", "查", "收", "写"};
constexpr std::string_view kNotebookVerbs[] = {"跑", "打开", "用"};
constexpr std::string_view kAutomationVerbs[] = {"创建", "新建", "设置", "用"};
constexpr std::string_view kDatabaseVerbs[] = {"查", "用", "连接"};

bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool has_any(std::string_view text, Words words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return has(text, w); });
}

bool word_char(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Drops fenced blocks and inline code spans.
std::string without_code(std::string_view message) {
  std::string kept;
  bool fenced = false;
  std::size_t start = 0;
  while (start <= message.size()) {
    const auto end = std::min(message.find('\n', start), message.size());
    std::string_view line = message.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto first = line.find_first_not_of(" \t\f\v");
    if (first != std::string_view::npos && line.substr(first).starts_with("```")) {
      fenced = !fenced;
    } else if (!fenced) {
      kept += line;
      kept += '\n';
    }
    if (end == message.size()) break;
    start = end + 1;
  }
  std::string out;
  bool in_span = false;
  for (const char c : kept) {
    if (c == '`') {
      in_span = !in_span;
      continue;
    }
    if (!in_span) out += c;
  }
  return out;
}

std::vector<std::string> sentences_of(std::string_view text) {
  constexpr std::string_view kSeparators[] = {"\n", "!", ";", "。", "！", "；"};
  std::vector<std::string> out;
  std::size_t start = 0;
  auto flush = [&](std::size_t end) {
    const auto piece = base::trim_unicode_space(text.substr(start, end - start));
    if (!piece.empty()) out.emplace_back(piece);
  };
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t matched = 0;
    for (const auto sep : kSeparators)
      if (text.substr(i).starts_with(sep)) {
        matched = sep.size();
        break;
      }
    if (matched == 0) {
      ++i;
      continue;
    }
    flush(i);
    i += matched;
    start = i;
  }
  flush(text.size());
  return out;
}

std::optional<std::string_view> family_tool(std::string_view lower) {
  if (has(lower, "邮件") && has_any(lower, kMailVerbs)) return "email";
  if (has(lower, "浏览器")) return "browser";
  if ((has(lower, "notebook") || has(lower, "笔记本")) && has_any(lower, kNotebookVerbs)) return "notebook";
  if (has(lower, "定时任务") && has_any(lower, kAutomationVerbs)) return "automation";
  if (has(lower, "数据库") && has_any(lower, kDatabaseVerbs)) return "database";
  return std::nullopt;
}

// Built-in names, the alias table's old names and the custom tool names; longest first, ties in
// byte order, without repeats.
std::vector<std::string> candidate_names() {
  std::vector<std::string> names;
  for (const auto& entry : tools::builtin_tool_catalog()) names.emplace_back(entry.name);
  for (const auto& alias : tools::tool_aliases()) names.emplace_back(alias.legacy_name);
  tools::visit_custom_tools([&](std::span<const tools::CustomTool> customs) {
    for (const auto& tool : customs) names.push_back(tool.name);
  });
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::string remove_all(std::string text, std::string_view part) {
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
  return text;
}

}  // namespace

bool contains_word(std::string_view text, std::string_view word) {
  if (word.empty()) return false;
  const auto lower_text = base::unicode_lower(text);
  const auto lower_word = base::unicode_lower(word);
  for (auto at = lower_text.find(lower_word); at != std::string::npos; at = lower_text.find(lower_word, at + 1)) {
    const bool left = at == 0 || !word_char(static_cast<unsigned char>(lower_text[at - 1]));
    const auto after = at + lower_word.size();
    const bool right = after >= lower_text.size() || !word_char(static_cast<unsigned char>(lower_text[after]));
    if (left && right) return true;
  }
  return false;
}

std::vector<RequestedTool> parse_persistent_grant_request(std::string_view message) {
  std::vector<RequestedTool> result;
  for (const auto& sentence : sentences_of(without_code(message))) {
    if (has(sentence, "?") || has(sentence, "？")) continue;
    const auto lower = base::unicode_lower(sentence);
    if (has_any(lower, kNegation) || has_any(lower, kQuestion) || has_any(lower, kPast)) continue;
    const auto family = family_tool(lower);
    const bool long_term = has_any(lower, kLongTerm);

    bool asking = has_any(lower, kUseVerbsZh) ||
                  std::any_of(std::begin(kUseVerbsEn), std::end(kUseVerbsEn),
                              [&](std::string_view verb) { return contains_word(sentence, verb); });
    if (!asking) {
      std::string stripped = lower;
      for (const auto part : kNotBareUse) stripped = remove_all(std::move(stripped), part);
      asking = has(stripped, "用") || family || long_term;
    }
    if (!asking) continue;

    std::string tool;
    if (family) {
      tool = *family;
    } else {
      for (const auto& name : candidate_names())
        if (contains_word(sentence, name)) {
          tool = tools::canonical_tool_name(name);
          break;
        }
    }
    if (tool.empty()) continue;

    const auto scope = long_term ? GrantScope::Always : GrantScope::Turn;
    const auto it = std::find_if(result.begin(), result.end(), [&](const RequestedTool& r) { return r.tool == tool; });
    if (it == result.end())
      result.push_back({tool, scope});
    else
      it->scope = std::max(it->scope, scope);
  }
  return result;
}

}  // namespace zelt::permissions
