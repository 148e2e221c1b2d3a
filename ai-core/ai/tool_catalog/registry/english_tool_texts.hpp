// The English forms of the catalogue's Chinese texts, found by the exact Chinese text (same bytes,
// nothing trimmed or folded). A text without a known English form stays as it is, so an English
// tool list shows the Chinese text where no translation exists. Pure; any thread; no failure.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace zelt::tools {

// The English text of a tool description, or `text` itself when no row holds it. The result is a
// table constant or the caller's own text: a miss costs no copy.
std::string_view translate_tool_description(std::string_view text);

// The same for the `description` texts inside parameter schemas.
std::string_view translate_param_description(std::string_view text);

// A deep copy of `value` in which every object member named "description" whose value is a string
// holding a CJK ideograph (U+4E00-U+9FFF), CJK punctuation (U+3000-U+303F) or a full-width form
// (U+FF00-U+FFEF) holds translate_param_description() of that string instead. Members of other
// names are never translated; a member named "description" whose value is an object (a parameter
// of that name) is walked like any other object.
nlohmann::json translate_schema_descriptions(const nlohmann::json& value);

// translate_schema_descriptions() of `schema` with `english`, else an exact copy.
nlohmann::json localize_tool_schema(const nlohmann::json& schema, bool english);

// The name under which the tool-call labels ask for a description's English form.
inline std::string_view english_tool_description(std::string_view description) {
  return translate_tool_description(description);
}

}  // namespace zelt::tools
