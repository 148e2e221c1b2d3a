// The one-typing-error matcher: which single known word a mistyped command or name most plausibly
// means. Used for slash command words and for file names in path mentions.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::ingress {

// The only word of `known` exactly one edit away from `text` (one substituted character, two
// neighbouring characters swapped, one inserted or removed), ASCII letters compared without case
// and characters as Unicode scalar values. Words equal to `text` ignoring ASCII case are skipped.
// Nothing when no word or more than one qualifies. Answers the word as spelled in `known`.
std::optional<std::string> unique_one_edit_match(std::string_view text, std::span<const std::string> known);
std::optional<std::string> unique_one_edit_match(std::string_view text, std::span<const std::string_view> known);

// The ascending positions at which two sequences of equal length differ.
std::vector<std::size_t> differing_positions(std::u32string_view a, std::u32string_view b);

}  // namespace zelt::ingress
