#include "ai/ingress/correction_rewrite.hpp"

#include <algorithm>
#include <array>

#include "ai/ingress/correction_text.hpp"
#include "base/utf8.hpp"

namespace zelt::ingress {

namespace {

constexpr std::u32string_view kClauseSeparators = U"，。；！？、；：,;!?";
constexpr std::u32string_view kCurrencyMarks = U"元块$€¥";
constexpr std::u32string_view kNumerals = U"0123456789零一二三四五六七八九十两廿卅半百千";
constexpr std::u32string_view kWeekDays = U"一二三四五六日天末";

// The two-character words come first: they are tried before "晚" when a time-of-day word is taken
// in before an hour.
constexpr std::array<std::string_view, 9> kTimeOfDayWords = {"凌晨", "早上", "上午", "中午", "下午",
                                                             "傍晚", "晚上", "夜里", "晚"};
constexpr std::array<std::string_view, 7> kRelativeDays = {"大前天", "大后天", "前天", "昨天", "今天", "明天", "后天"};
constexpr std::array<std::string_view, 15> kWeekPrefixes = {"下下星期", "下下礼拜", "下下周", "下星期", "下礼拜",
                                                            "下周",     "本星期",   "本礼拜", "本周",   "这星期",
                                                            "这礼拜",   "这周",     "星期",   "礼拜",   "周"};

struct QuotePair {
  std::string_view open;
  std::string_view close;
};
constexpr std::array<QuotePair, 4> kTitleQuotes = {{{"“", "”"}, {"\"", "\""}, {"《", "》"}, {"‘", "’"}}};
constexpr std::array<std::string_view, 4> kTitleLabels = {"标题：", "标题:", "主题：", "主题:"};
constexpr std::array<std::string_view, 5> kRecipientLabels = {"发送给", "发给", "收件人：", "收件人:", "收件人"};

constexpr std::string_view kNoteOpen = "\n（用户更正：";
constexpr std::string_view kNoteClose = "；以此为准）";

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_numeral(char32_t c) { return in_char_set(c, kNumerals); }
// A value ends at a clause separator or any trim punctuation (so the ASCII full stop and colon end
// a value although they do not separate clauses).
bool is_value_stop(char32_t c);

// The characters of a text with their offsets, and the byte offset of any character index.
struct Chars {
  std::string_view text;
  std::vector<TextChar> list = text_chars(text);
  std::size_t size() const { return list.size(); }
  char32_t operator[](std::size_t i) const { return list[i].code_point; }
  std::size_t offset(std::size_t i) const { return i < list.size() ? list[i].offset : text.size(); }
  // The index of the character that starts at byte `at` (the end index for the text's size).
  std::size_t index_at(std::size_t at) const {
    return static_cast<std::size_t>(
        std::lower_bound(list.begin(), list.end(), at, [](const TextChar& c, std::size_t o) { return c.offset < o; }) -
        list.begin());
  }
};

// The earliest candidate, the longest among those that start there.
std::optional<TextSpan> earliest_longest(const std::vector<TextSpan>& candidates) {
  if (candidates.empty()) return std::nullopt;
  return *std::min_element(candidates.begin(), candidates.end(), [](const TextSpan& a, const TextSpan& b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
  });
}

template <typename Visit>
void for_each_occurrence(std::string_view text, std::string_view word, Visit&& visit) {
  for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) visit(at);
}

bool contains_digit(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool contains_currency(std::string_view text) {
  for (const auto& c : text_chars(text))
    if (in_char_set(c.code_point, kCurrencyMarks)) return true;
  return false;
}

std::string_view span_text(std::string_view text, TextSpan span) { return text.substr(span.start, span.end - span.start); }

// The last clause of `text` that `accept` takes whose range, without quote marks, is not empty.
template <typename Accept>
std::optional<TextSpan> last_clause(std::string_view text, Accept&& accept) {
  const auto clauses = split_clauses(text);
  for (auto it = clauses.rbegin(); it != clauses.rend(); ++it) {
    if (!accept(span_text(text, *it))) continue;
    const auto narrowed = trim_quote_range(text, *it);
    if (narrowed.start < narrowed.end) return narrowed;
  }
  return std::nullopt;
}

// The run of characters after the first occurrence of `label`, up to a value stop; none when the
// label is missing or the run is empty.
std::optional<TextSpan> value_after_label(std::string_view text, std::string_view label) {
  const auto at = text.find(label);
  if (at == std::string_view::npos) return std::nullopt;
  const Chars chars{text};
  const std::size_t first = chars.index_at(at + label.size());
  std::size_t last = first;
  while (last < chars.size() && !is_value_stop(chars[last])) ++last;
  if (last == first) return std::nullopt;
  return TextSpan{chars.offset(first), chars.offset(last)};
}

std::optional<TextSpan> time_slot_span(std::string_view previous, std::string_view new_value) {
  const auto new_date = find_date_span(new_value);
  const auto new_time = find_time_span(new_value);
  const auto old_date = find_date_span(previous);
  const auto old_time = find_time_span(previous);
  if (!new_date && !new_time) return std::nullopt;
  if (!new_date) return old_time;
  if (!new_time) return old_date;
  if (old_date && old_time)
    return TextSpan{std::min(old_date->start, old_time->start), std::max(old_date->end, old_time->end)};
  return old_date ? old_date : old_time;
}

std::optional<TextSpan> title_slot_span(std::string_view previous) {
  for (const auto& pair : kTitleQuotes) {
    const auto open = previous.find(pair.open);
    if (open == std::string_view::npos) continue;
    const auto inner = open + pair.open.size();
    const auto close = previous.find(pair.close, inner);
    if (close != std::string_view::npos && close > inner) return TextSpan{inner, close};
  }
  for (const auto label : kTitleLabels)
    if (auto span = value_after_label(previous, label)) return span;
  return std::nullopt;
}

std::optional<TextSpan> recipient_slot_span(std::string_view previous) {
  for (const auto label : kRecipientLabels)
    if (auto span = value_after_label(previous, label)) return span;
  return std::nullopt;
}

// The span of the old slot value in the previous text, by the rule of the slot; "whole" and
// unknown names have none.
std::optional<TextSpan> slot_span(std::string_view slot, std::string_view previous, std::string_view new_value) {
  if (slot == "time") return time_slot_span(previous, new_value);
  if (slot == "path") {
    if (!looks_like_path(new_value)) return std::nullopt;
    return last_clause(previous, [](std::string_view clause) { return looks_like_path(clause); });
  }
  if (slot == "title") return title_slot_span(previous);
  if (slot == "amount") {
    if (!contains_digit(new_value)) return std::nullopt;
    return last_clause(previous, [](std::string_view clause) { return contains_digit(clause) && contains_currency(clause); });
  }
  if (slot == "recipient") return recipient_slot_span(previous);
  return std::nullopt;
}

std::string replaced(std::string_view text, std::size_t start, std::size_t end, std::string_view value) {
  std::string out(text.substr(0, start));
  out += value;
  out += text.substr(end);
  return out;
}

std::string with_note(std::string_view base, std::string_view note) {
  std::string out(base);
  out += kNoteOpen;
  out += note;
  out += kNoteClose;
  return out;
}

}  // namespace

bool is_clause_separator(char32_t c) { return base::is_unicode_space(c) || in_char_set(c, kClauseSeparators); }

namespace {
bool is_value_stop(char32_t c) { return is_clause_separator(c) || in_char_set(c, kTrimPunctuation); }
}  // namespace

std::vector<TextSpan> split_clauses(std::string_view text) {
  std::vector<TextSpan> clauses;
  const Chars chars{text};
  std::size_t i = 0;
  while (i < chars.size()) {
    while (i < chars.size() && is_clause_separator(chars[i])) ++i;
    const std::size_t first = i;
    while (i < chars.size() && !is_clause_separator(chars[i])) ++i;
    if (i > first) clauses.push_back({chars.offset(first), chars.offset(i)});
  }
  return clauses;
}

TextSpan trim_quote_range(std::string_view text, TextSpan span) {
  const Chars chars{text};
  std::size_t first = chars.index_at(span.start);
  std::size_t last = chars.index_at(span.end);
  while (first < last && in_char_set(chars[first], kQuoteMarks)) ++first;
  while (last > first && in_char_set(chars[last - 1], kQuoteMarks)) --last;
  return {chars.offset(first), chars.offset(last)};
}

std::optional<TextSpan> find_time_span(std::string_view text) {
  const Chars chars{text};
  const std::size_t n = chars.size();
  std::vector<TextSpan> candidates;
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t c = chars[i];
    if ((c == U':' || c == U'：') && i > 0 && is_ascii_digit(chars[i - 1]) && i + 1 < n && is_ascii_digit(chars[i + 1])) {
      std::size_t start = i;
      while (start > 0 && is_ascii_digit(chars[start - 1])) --start;
      std::size_t end = i + 1;
      while (end < n && end < i + 3 && is_ascii_digit(chars[end])) ++end;
      candidates.push_back({chars.offset(start), chars.offset(end)});
    }
    if ((c == U'点' || c == U'點') && i > 0 && is_numeral(chars[i - 1])) {
      std::size_t start = i;
      while (start > 0 && is_numeral(chars[start - 1])) --start;
      std::size_t end = i + 1;
      if (end < n && chars[end] == U'半') {
        ++end;
      } else {
        std::size_t run = end;
        while (run < n && is_numeral(chars[run])) ++run;
        end = run > end && run < n && chars[run] == U'分' ? run + 1 : run;
      }
      std::size_t start_byte = chars.offset(start);
      const auto before = text.substr(0, start_byte);
      for (const auto word : kTimeOfDayWords) {
        if (!before.ends_with(word)) continue;
        std::size_t word_start = chars.index_at(start_byte - word.size());
        while (word_start > 0 && base::is_unicode_space(chars[word_start - 1])) --word_start;
        start_byte = chars.offset(word_start);
        break;
      }
      candidates.push_back({start_byte, chars.offset(end)});
    }
  }
  for (const auto word : kTimeOfDayWords)
    for_each_occurrence(text, word, [&](std::size_t at) { candidates.push_back({at, at + word.size()}); });
  return earliest_longest(candidates);
}

std::optional<TextSpan> find_date_span(std::string_view text) {
  std::vector<TextSpan> candidates;
  for (const auto day : kRelativeDays)
    for_each_occurrence(text, day, [&](std::size_t at) { candidates.push_back({at, at + day.size()}); });
  for (const auto prefix : kWeekPrefixes)
    for_each_occurrence(text, prefix, [&](std::size_t at) {
      const std::size_t next = at + prefix.size();
      if (next >= text.size()) return;
      const auto step = base::decode_utf8_at(text, next);
      if (step.valid && in_char_set(step.code_point, kWeekDays)) candidates.push_back({at, next + step.length});
    });
  const Chars chars{text};
  const std::size_t n = chars.size();
  for (std::size_t i = 1; i < n; ++i) {
    const char32_t c = chars[i];
    if (!is_ascii_digit(chars[i - 1]) || (c != U'月' && c != U'日' && c != U'号')) continue;
    std::size_t start = i;
    while (start > 0 && is_ascii_digit(chars[start - 1])) --start;
    std::size_t end = i + 1;
    if (c == U'月') {
      while (end < n && is_ascii_digit(chars[end])) ++end;
      if (end < n && (chars[end] == U'日' || chars[end] == U'号')) ++end;
    }
    candidates.push_back({chars.offset(start), chars.offset(end)});
  }
  return earliest_longest(candidates);
}

CorrectionRewrite apply_correction(std::string_view previous, std::string_view current,
                                   const CorrectionAssessment& assessment) {
  std::optional<std::string_view> target;
  if (assessment.target == CorrectionTarget::Whole) target = "whole";
  else if (assessment.target == CorrectionTarget::Slot && assessment.slot) target = *assessment.slot;
  if (!target) return {with_note(previous, current), std::nullopt};

  CorrectionSlotChange change{*target, assessment.old_value,
                              assessment.new_value.value_or(std::string(trim_punctuation(current))), false};
  std::string rewritten;
  const bool both_values = assessment.old_value && assessment.new_value;
  if (both_values) {
    const auto at = previous.find(*assessment.old_value);
    if (at != std::string_view::npos) {
      rewritten = replaced(previous, at, at + assessment.old_value->size(), *assessment.new_value);
      change.applied = true;
    }
  }
  if (!change.applied) {
    const auto span = slot_span(*target, previous, change.new_value);
    if (span && span->start < span->end) {
      rewritten = replaced(previous, span->start, span->end, change.new_value);
      change.old_value = std::string(span_text(previous, *span));
      change.applied = true;
    }
  }
  const std::string_view base_text = change.applied ? std::string_view(rewritten) : previous;
  const std::string note = change.applied && both_values ? *assessment.old_value + " → " + *assessment.new_value
                                                         : std::string(current);
  return {with_note(base_text, note), std::move(change)};
}

}  // namespace zelt::ingress
