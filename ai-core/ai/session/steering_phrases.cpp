#include "ai/session/steering_phrases.hpp"

#include <array>

#include "base/text_case.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::session {

namespace {

std::string folded(std::string_view text) { return base::unicode_lower(base::trim_unicode_space(text)); }

bool starts(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

bool ascii_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool contains_word(std::string_view text, std::string_view word) {
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const bool start_ok = at == 0 || !ascii_word_char(text[at - 1]);
    const std::size_t end = at + word.size();
    const bool end_ok = end == text.size() || !ascii_word_char(text[end]);
    if (start_ok && end_ok) return true;
  }
  return false;
}

}  // namespace

bool is_stop_request(std::string_view text) {
  const std::string f = folded(text);
  if (f.empty()) return false;
  if (starts(f, "/abort-steer") || starts(f, "/abort_steer")) return true;
  static constexpr std::array<std::string_view, 7> kPhrases = {"中断纠偏", "停下纠偏", "取消当前", "别执行了",
                                                               "不要执行", "先别执行", "停止执行"};
  for (std::string_view p : kPhrases)
    if (f.find(p) != std::string::npos) return true;
  static constexpr std::array<std::string_view, 7> kStarts = {"中断，", "中断:", "停下，", "停下:",
                                                              "别做了", "先别做", "不要做了"};
  for (std::string_view p : kStarts)
    if (starts(f, p)) return true;
  return false;
}

bool is_correction_message(std::string_view text) {
  const std::string f = folded(text);
  if (f.empty()) return false;
  static constexpr std::array<std::string_view, 14> kMarkers = {"改一下", "改成", "别",   "不要", "先别",
                                                                "停下",   "暂停", "等等", "不对", "错了",
                                                                "换个",   "重新", "纠正", "纠偏"};
  static constexpr std::array<std::string_view, 3> kBefore = {"，", "。", ";"};
  for (std::string_view marker : kMarkers) {
    if (starts(f, marker)) return true;
    for (std::string_view before : kBefore)
      if (f.find(std::string(before) + std::string(marker)) != std::string::npos) return true;
  }
  static constexpr std::array<std::string_view, 5> kEnglish = {"instead", "not that", "hold on", "correction", "steer"};
  for (std::string_view marker : kEnglish) {
    if (marker.find(' ') != std::string_view::npos) {
      if (f.find(marker) != std::string::npos) return true;
    } else if (contains_word(f, marker)) {
      return true;
    }
  }
  return false;
}

bool is_emphatic_message(std::string_view text) {
  const std::string_view t = base::trim_unicode_space(text);
  if (t.find('!') == std::string_view::npos && t.find("！") == std::string_view::npos) return false;
  std::size_t count = 0;
  base::for_each_code_point(t, [&](char32_t cp) {
    if (cp != U'!' && cp != U'！' && !base::is_unicode_space(cp)) ++count;
  });
  return count >= 2;
}

bool is_steering_message(std::string_view text, bool force) {
  return is_stop_request(text) || is_correction_message(text) || force || is_emphatic_message(text);
}

BusyMessageVerdict classify_busy_message(std::string_view text, bool force_steer, bool steering_enabled, bool abort) {
  const std::string_view t = base::trim_unicode_space(text);
  if (t.empty()) return {};
  if (starts(t, "/inject") || starts(t, "/补充")) return {BusyMessageClass::Inject, false};
  if (t == "6" || t == "/abort" || t == "中断" || t == "中止" || is_stop_request(t)) return {BusyMessageClass::Stop, true};
  if (!steering_enabled) return {BusyMessageClass::Followup, false};
  if (abort || is_emphatic_message(t)) return {BusyMessageClass::Steer, true};
  if (force_steer || is_correction_message(t)) return {BusyMessageClass::Steer, false};
  return {BusyMessageClass::Followup, false};
}

bool wants_immediate_interrupt(std::string_view text, bool abort_command) {
  const std::string_view t = base::trim_unicode_space(text);
  if (t.empty()) return false;
  if (abort_command || t == "6" || is_stop_request(t)) return true;
  return is_emphatic_message(t);
}

bool is_substantive_message(std::string_view text) {
  const std::string_view t = base::trim_unicode_space(text);
  if (t.empty()) return false;
  if (is_stop_request(t) || is_correction_message(t)) return true;
  if (t.find('?') != std::string_view::npos || t.find("？") != std::string_view::npos) return true;
  return base::count_chars(t) > 9;
}

std::string parse_steer_command(std::string_view text) {
  const std::string_view t = base::trim_unicode_space(text);
  // Tried in this order; a prefix longer than the text cannot match, which is the whole of the
  // length rule.
  static constexpr std::array<std::string_view, 9> kPrefixes = {"/中断纠偏", "/abort-steer", "/abort_steer",
                                                                "/纠偏",     "/steer",       "中断，",
                                                                "中断:",     "停下，",       "停下:"};
  for (std::string_view p : kPrefixes)
    if (starts(t, p)) return std::string(base::trim_unicode_space(t.substr(p.size())));
  return std::string(t);
}

DelegationReply classify_delegation_reply(std::string_view text) {
  const std::string_view t = base::trim_unicode_space(text);
  if (t.empty() || t.find('\n') != std::string_view::npos || base::count_chars(t) > 32)
    return DelegationReply::NoDecision;
  const std::string f = base::unicode_lower(t);
  static constexpr std::array<std::string_view, 10> kAllow = {
      "允许委派", "可以委派", "同意委派", "开启委派", "可以派给子agent", "可以派给子 agent", "allow delegation",
      "enable delegation", "/delegate allow", "/delegate ok"};
  static constexpr std::array<std::string_view, 11> kDeny = {
      "独立执行", "禁止委派", "不要委派", "别委派", "拒绝委派", "不委派", "deny delegation", "disable delegation",
      "no delegation", "/delegate deny", "/delegate no"};
  for (std::string_view p : kAllow)
    if (f == p || t == p) return DelegationReply::Allow;
  for (std::string_view p : kDeny)
    if (f == p || t == p) return DelegationReply::Deny;
  return DelegationReply::NoDecision;
}

}  // namespace zelt::session
