#include "ai/ingress/correction_detection.hpp"

#include <algorithm>
#include <array>

#include "ai/ingress/correction_text.hpp"
#include "base/utf8.hpp"
#include "base/text_find.hpp"

namespace zelt::ingress {

namespace {

// Searched in this order: "打错" and "说错" come before their "了" forms, so those never decide
// alone, and the English "typo" counts as a correction marker, not as a typo marker.
constexpr std::array<std::string_view, 21> kCorrectionMarkerList = {
    "不对",   "不是",    "改成",    "改为", "换成",    "我是说",      "我是指", "打错", "打错了", "应该是", "应是",
    "更正",   "纠正",    "说错",    "说错了", "no wait", "i mean", "actually", "typo", "correction", "wrong"};

constexpr std::array<std::string_view, 8> kAdditiveMarkerList = {"另外", "顺便", "还有", "对了",
                                                                  "然后", "btw",  "also", "separately"};

// Exact, case-sensitive matches of the whole trimmed current text.
constexpr std::array<std::string_view, 12> kConfirmationWords = {"1",  "y",  "ok", "好", "行", "yes",
                                                                 "okay", "同意", "批准", "确认", "可以", "好的"};

// Prefixes of the trimmed current text.
constexpr std::array<std::string_view, 7> kCancelWords = {"取消", "不用了", "算了", "停止", "停下", "别", "不要"};

struct SlotKeyword {
  std::string_view keyword;
  std::string_view slot;
};

// Searched in this order; the first keyword contained decides.
constexpr std::array<SlotKeyword, 29> kSlotKeywords = {{
    {"时间", "time"},      {"日期", "time"},      {"明天", "time"},      {"后天", "time"},  {"今天", "time"},
    {"周一", "time"},      {"周二", "time"},      {"周三", "time"},      {"周四", "time"},  {"周五", "time"},
    {"周六", "time"},      {"周日", "time"},      {"周末", "time"},      {"点", "time"},    {"提醒", "time"},
    {"开会", "time"},      {"收件人", "recipient"}, {"发给", "recipient"}, {"邮箱", "recipient"},
    {"金额", "amount"},    {"价格", "amount"},    {"多少钱", "amount"},  {"文件", "path"},  {"路径", "path"},
    {"打开", "path"},      {".rs", "path"},       {".toml", "path"},     {"标题", "title"}, {"主题", "title"},
}};

// Reason weights, added in this order of the reason table.
constexpr float kReplacementStructure = 0.35f;
constexpr float kMarker = 0.4f;
constexpr float kHighSimilarity = 0.25f;
constexpr float kPartialSimilarity = 0.15f;
constexpr float kShortFragment = 0.2f;
constexpr float kSlotValueGuess = 0.15f;
constexpr float kSlotValueOverride = 0.3f;
constexpr float kLeadingIsReplacement = 0.25f;
constexpr float kSlashCommandSimilar = 0.4f;
constexpr float kSlashCommand = 0.15f;
constexpr float kSameWindow = 0.15f;
constexpr float kNearWindow = 0.08f;
constexpr float kPreviousPending = 0.1f;
constexpr float kNewTaskMarker = -0.5f;

// Only this many characters of each text enter the edit distance.
constexpr std::size_t kSimilarityChars = 200;
constexpr std::size_t kShortFragmentChars = 8;

std::string_view marker_label(std::string_view marker) {
  if (marker == "不对" || marker == "不是") return "negation_marker";
  if (marker == "改成" || marker == "改为" || marker == "换成") return "rewrite_marker";
  if (marker == "打错" || marker == "打错了") return "typo_marker";
  return "correction_marker";
}

CorrectionAssessment guard(std::string_view label) {
  CorrectionAssessment guarded;
  guarded.reasons.push_back(label);
  return guarded;
}

using base::contains;

// The lower-cased, trimmed text without white space and similarity punctuation, as characters.
std::u32string similarity_form(std::string_view text) {
  std::u32string form;
  const std::string lower = base::to_unicode_lower(base::trim_unicode_space(text));
  for (const auto& c : text_chars(lower))
    if (!base::is_unicode_space(c.code_point) && !in_char_set(c.code_point, kSimilarityPunctuation))
      form.push_back(c.code_point);
  return form;
}

// Levenshtein distance with two rows of the table.
std::size_t edit_distance(std::u32string_view a, std::u32string_view b) {
  std::vector<std::size_t> previous(b.size() + 1), row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({previous[j] + 1, row[j - 1] + 1, substitution});
    }
    std::swap(previous, row);
  }
  return previous[b.size()];
}

double similarity(std::u32string_view a, std::u32string_view b) {
  if (a.empty() || b.empty()) return 0;
  if (a == b) return 1;
  a = a.substr(0, kSimilarityChars);
  b = b.substr(0, kSimilarityChars);
  const double d = static_cast<double>(edit_distance(a, b));
  const double m = static_cast<double>(std::max(a.size(), b.size()));
  return std::max(0.0, 1.0 - d / m);
}

bool is_short_fragment(std::string_view current) {
  const auto chars = text_chars(current);
  return chars.size() <= kShortFragmentChars &&
         std::none_of(chars.begin(), chars.end(), [](const TextChar& c) { return base::is_unicode_space(c.code_point); });
}

// Both normal forms open with the same two characters, and those two form a slot keyword ("打开").
bool is_repeated_command(std::u32string_view a, std::u32string_view b) {
  if (a.size() < 2 || b.size() < 2 || a.substr(0, 2) != b.substr(0, 2)) return false;
  std::string opening;
  for (const char32_t c : a.substr(0, 2)) base::append_utf8(opening, c);
  return std::any_of(kSlotKeywords.begin(), kSlotKeywords.end(),
                     [&](const SlotKeyword& k) { return k.keyword == opening; });
}

std::optional<std::string> non_empty(std::string_view part) {
  if (part.empty()) return std::nullopt;
  return std::string(part);
}

// Splits `t` at the first occurrence of `separator`: the old value before it (none when empty)
// and the new one after it, both punctuation-trimmed; none when nothing follows the separator.
std::optional<Replacement> split_at(std::string_view t, std::size_t at, std::size_t separator_size) {
  const auto right = trim_punctuation(t.substr(at + separator_size));
  if (right.empty()) return std::nullopt;
  return Replacement{non_empty(trim_punctuation(t.substr(0, at))), std::string(right)};
}

}  // namespace

const std::span<const std::string_view> kCorrectionMarkers = kCorrectionMarkerList;
const std::span<const std::string_view> kAdditiveMarkers = kAdditiveMarkerList;

std::string_view correction_band_name(CorrectionBand band) {
  switch (band) {
    case CorrectionBand::Merge: return "merge";
    case CorrectionBand::Ask: return "ask";
    case CorrectionBand::New: break;
  }
  return "new";
}

std::optional<std::string_view> find_first_marker(std::string_view text, std::span<const std::string_view> markers) {
  const std::string lower = base::to_unicode_lower(text);
  for (const auto marker : markers)
    if (contains(lower, base::to_unicode_lower(marker))) return marker;
  return std::nullopt;
}

std::optional<std::string_view> slot_for_text(std::string_view text) {
  const std::string lower = base::to_unicode_lower(text);
  for (const auto& k : kSlotKeywords)
    if (contains(lower, k.keyword)) return k.slot;
  return std::nullopt;
}

std::optional<Replacement> parse_replacement(std::string_view text) {
  const std::string_view t = trim_punctuation(text);
  for (const std::string_view separator : {"->", "→", "=>", "改成", "改为", "换成"}) {
    const auto at = t.find(separator);
    if (at == std::string_view::npos) continue;
    if (auto found = split_at(t, at, separator.size())) return found;
  }
  if (t.starts_with("不是") || t.starts_with("不对")) {
    const auto rest = trim_punctuation(t.substr(std::string_view("不是").size()));
    const auto is = rest.find("是");
    if (is != std::string_view::npos)
      if (auto found = split_at(rest, is, std::string_view("是").size())) return found;
    if (!rest.empty() && !rest.starts_with("是")) return Replacement{std::nullopt, std::string(rest)};
  }
  for (const std::string_view spoken : {"我是说", "我是指"}) {
    const auto at = t.find(spoken);
    if (at == std::string_view::npos) continue;
    const auto right = trim_punctuation(t.substr(at + spoken.size()));
    if (!right.empty()) return Replacement{std::nullopt, std::string(right)};
  }
  if (t.starts_with("是")) {
    const auto right = trim_punctuation(t.substr(std::string_view("是").size()));
    if (!right.empty()) return Replacement{std::nullopt, std::string(right)};
  }
  return std::nullopt;
}

bool looks_like_path(std::string_view text) {
  const std::string_view s = trim_quotes(text);
  if (s.empty()) return false;
  if (contains(s, "/") || contains(s, "\\")) return true;
  const auto dot = s.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const auto extension = s.substr(dot + 1);
  const auto ascii_alnum = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  };
  const auto ascii_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  return !extension.empty() && extension.size() <= 8 &&
         std::all_of(extension.begin(), extension.end(), ascii_alnum) &&
         std::any_of(extension.begin(), extension.end(), ascii_letter);
}

std::optional<std::string> path_correction_value(std::string_view text) {
  auto replacement = parse_replacement(text);
  if (!replacement || !looks_like_path(replacement->new_value)) return std::nullopt;
  return std::move(replacement->new_value);
}

CorrectionAssessment score_correction(std::string_view previous, std::string_view current,
                                      std::optional<std::uint64_t> elapsed_ms, bool previous_pending) {
  const auto trimmed_current = base::trim_unicode_space(current);
  if (base::trim_unicode_space(previous).empty() || trimmed_current.empty()) return guard("empty");
  if (std::find(kConfirmationWords.begin(), kConfirmationWords.end(), trimmed_current) != kConfirmationWords.end())
    return guard("confirmation_guard");

  auto structure = parse_replacement(current);
  const auto marker = find_first_marker(current, kCorrectionMarkers);
  if (!structure && !marker &&
      std::any_of(kCancelWords.begin(), kCancelWords.end(),
                  [&](std::string_view word) { return trimmed_current.starts_with(word); }))
    return guard("cancel_guard");

  CorrectionAssessment result;
  const auto add = [&](std::string_view label, float weight) {
    result.reasons.push_back(label);
    result.score += weight;
  };
  if (structure) add("replacement_structure", kReplacementStructure);
  if (marker) add(marker_label(*marker), kMarker);

  const auto a = similarity_form(previous);
  const auto b = similarity_form(current);
  const double similar = similarity(a, b);
  if (similar >= 0.75) add("high_similarity", kHighSimilarity);
  else if (similar >= 0.5) add("partial_similarity", kPartialSimilarity);

  const bool short_fragment = is_short_fragment(current);
  if (is_repeated_command(a, b)) {
    add("repeated_command_guard", 0);
  } else if (short_fragment) {
    add("short_fragment", kShortFragment);
    const auto previous_slot = slot_for_text(previous);
    const auto current_slot = slot_for_text(current);
    if (previous_slot || current_slot) add("slot_value_guess", kSlotValueGuess);
    if (previous_slot && previous_slot == current_slot) add("slot_value_override", kSlotValueOverride);
  }
  if (base::trim_unicode_space_start(current).starts_with("是")) add("leading_is_replacement", kLeadingIsReplacement);
  if (base::trim_unicode_space_start(previous).starts_with("/") && base::trim_unicode_space_start(current).starts_with("/"))
    add("slash_command", similar >= 0.75 ? kSlashCommandSimilar : kSlashCommand);
  if (elapsed_ms) {
    if (*elapsed_ms <= 5000) add("same_window", kSameWindow);
    else if (*elapsed_ms <= 15000) add("near_window", kNearWindow);
  }
  if (previous_pending) add("previous_pending", kPreviousPending);
  if (!structure && find_first_marker(current, kAdditiveMarkers)) add("new_task_marker", kNewTaskMarker);

  result.score = std::clamp(result.score, 0.0f, 1.0f);
  result.band = result.score >= 0.75f ? CorrectionBand::Merge
                : result.score >= 0.45f ? CorrectionBand::Ask
                                        : CorrectionBand::New;

  std::string joined(previous);
  joined += ' ';
  joined += current;
  result.slot = slot_for_text(joined);
  if (structure || short_fragment) {
    result.target = result.slot ? CorrectionTarget::Slot : structure ? CorrectionTarget::Whole : CorrectionTarget::Unknown;
  }
  if (structure) {
    result.old_value = std::move(structure->old_value);
    result.new_value = std::move(structure->new_value);
  }
  return result;
}

}  // namespace zelt::ingress
