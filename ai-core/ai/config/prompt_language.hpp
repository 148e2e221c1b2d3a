// The language of the built-in prompts, held under the top-level configuration key
// `prompt_language`, and the process-wide choice that the configuration default takes it from.
#pragma once

#include <optional>

#include "base/record/record.hpp"

namespace zelt::config {

enum class PromptLanguage { Zh, En };

// A one-member object whose value is not null is refused with the expectation "unit variant" on
// the value road (and "unit" on the text road, where the enumeration reader says so itself).
constexpr auto record_words(record::of<PromptLanguage>) {
  return record::words<PromptLanguage>("PromptLanguage", "zh", "en").unit_expected("unit variant");
}

// The prompt language that matches the language chosen for this process: the last choice given
// to set_current_prompt_language(), or `Zh` while none was given. Any thread may call both.
PromptLanguage current_prompt_language();

// Records (or, with nothing, forgets) the process's language choice. Whoever sets the process
// language (the command line, the panel) calls it; configurations built afterwards take it.
void set_current_prompt_language(std::optional<PromptLanguage> language);

}  // namespace zelt::config
