// The correction rewrite: once detection judged that the current user message corrects the
// previous one, the previous message is rewritten with the new value in place of the old one, and
// the user's correction is appended as a note the model is told to follow. Knows the slots of
// detection (time or date, recipient, amount, path, title), each found in the previous text by a
// rule of its own. Pure text functions; spans are byte offsets on character boundaries; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ingress/correction_detection.hpp"

namespace zelt::ingress {

// The value a rewrite changed: the corrected inbox entry's slot record without its revision
// (numbered_correction adds that).
struct CorrectionSlotChange {
  std::string_view slot;  // "whole", or the slot name ("time", "recipient", "amount", "path", "title")
  std::optional<std::string> old_value;  // the replaced text; before a replacement the assessment's old value
  std::string new_value;                 // the assessment's new value, else the trimmed current text (maybe empty)
  bool applied = false;                  // whether a replacement in the previous text took place
  bool operator==(const CorrectionSlotChange&) const = default;
};

struct CorrectionRewrite {
  // The base text, a line feed, "（用户更正：", the note and "；以此为准）".
  std::string text;
  std::optional<CorrectionSlotChange> slot_change;  // exactly when the assessment has a target
  bool operator==(const CorrectionRewrite&) const = default;
};

// A byte range [start, end) of a text, on character boundaries.
struct TextSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const TextSpan&) const = default;
};

// Folds `current` into `previous` by the `assessment` that score_correction gave for that pair.
// Never fails.
CorrectionRewrite apply_correction(std::string_view previous, std::string_view current,
                                   const CorrectionAssessment& assessment);

// The time expression of a text ("下午3点半", "12:34", "晚上"): the earliest candidate, the longest
// among those starting there.
std::optional<TextSpan> find_time_span(std::string_view text);

// The date expression of a text ("明天", "下下周一", "3月5日"), chosen the same way. Chinese numerals
// are not read as dates.
std::optional<TextSpan> find_date_span(std::string_view text);

// The clauses of a text, in order: maximal runs of characters that separate no clauses.
std::vector<TextSpan> split_clauses(std::string_view text);

// Whether `c` separates clauses: white space or one of "，。；！？、；：,;!?".
bool is_clause_separator(char32_t c);

// `span` of `text` with quote and bracket marks at either end moved out of it (maybe empty).
TextSpan trim_quote_range(std::string_view text, TextSpan span);

}  // namespace zelt::ingress
