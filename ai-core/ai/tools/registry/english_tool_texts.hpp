// The English forms of the catalogue's Chinese texts, found by the exact Chinese text. A text
// without a known English form stays as it is, so an English tool list shows the Chinese text
// where no translation exists. Pure; any thread; no failure.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace zelt::tools {

// The English text of a catalogue description, or `description` itself when none is known.
std::string_view english_tool_description(std::string_view description);

// A deep copy of `parameters`; with `english`, every object member named "description" whose
// value is a string holding a CJK ideograph (U+4E00-U+9FFF), CJK punctuation (U+3000-U+303F) or a
// full-width form (U+FF00-U+FFEF) gets the English text of that exact string.
nlohmann::json english_tool_parameters(const nlohmann::json& parameters, bool english);

}  // namespace zelt::tools
