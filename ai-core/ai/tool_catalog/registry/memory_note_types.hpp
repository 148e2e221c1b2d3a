// The types a memory note may carry: the note tool's schema offers them and its body accepts them.
#pragma once

#include <array>
#include <string_view>

namespace zelt::tools {

inline constexpr std::array<std::string_view, 11> kMemoryNoteTypes = {
    "preference", "lesson", "pattern", "fact", "decision", "convention", "config", "pitfall", "goal", "workflow", "general"};

}  // namespace zelt::tools
