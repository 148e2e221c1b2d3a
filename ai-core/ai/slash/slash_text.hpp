// Small text helpers of the slash grammar: Unicode white-space trimming and tokens that never
// misread ill-formed bytes (those count as content).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelt::slash::detail {

std::string_view trim(std::string_view text);
// The maximal runs of characters without Unicode white space, in order.
std::vector<std::string_view> tokens(std::string_view text);
// `text` split at its first Unicode white-space character: the word and the rest, trimmed.
std::pair<std::string_view, std::string_view> split_first_word(std::string_view text);
bool is_ascii_word_char(char c);

}  // namespace zelt::slash::detail
