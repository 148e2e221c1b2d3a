// Conversion of the conversation's content parts (the chat-completions form: text parts, and
// image parts whose image is given by URL) into the block form of the Anthropic client and the
// part form of the Gemini client. Both keep text parts and inline images only: an image travels
// when its URL is a base64 data URL and is dropped otherwise; a remote image is never fetched.
// Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zelt::provider {

struct DataUrl {
  std::string media_type;  // may be empty
  std::string payload;     // base64 text, not decoded; may be empty
  bool operator==(const DataUrl&) const = default;
};

// Splits "data:{media type};base64,{payload}": the text must begin "data:" (lower case) and its
// first ";" must be followed directly by "base64,". Anything else gives nothing.
std::optional<DataUrl> parse_data_url(std::string_view text);

// A text part gives {"type":"text","text"} (an empty text when `text` is missing or not a
// string); an image part with a base64 data URL gives
// {"type":"image","source":{"type":"base64","media_type","data"}}; any other part gives nothing,
// also one already in the Anthropic form.
std::optional<nlohmann::json> content_part_to_anthropic(const nlohmann::json& part);

// As above for Gemini: {"text"} and {"inlineData":{"mimeType","data"}}.
std::optional<nlohmann::json> content_part_to_gemini(const nlohmann::json& part);

// Converts every element of a content array in order, leaving out the elements the conversion
// rejects; an array of which nothing remains, or a value that is not an array, gives [].
nlohmann::json content_parts_to_anthropic(const nlohmann::json& parts);
nlohmann::json content_parts_to_gemini(const nlohmann::json& parts);

}  // namespace zelt::provider
