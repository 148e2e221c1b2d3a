// Suggestions for mistyped subcommand and option names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::cli {

// Jaro-Winkler similarity of two texts, from 0 (nothing alike) to 1 (equal), byte-wise.
double name_similarity(std::string_view a, std::string_view b);

// The candidate most similar to `typed`, when it is similar enough (above 0.7) to suggest;
// the first of equally similar candidates wins.
std::optional<std::string> most_similar(std::string_view typed,
                                        const std::vector<std::string>& candidates);

}  // namespace zelt::cli
