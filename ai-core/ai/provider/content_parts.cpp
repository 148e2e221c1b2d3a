#include "ai/provider/content_parts.hpp"

namespace zelt::provider {

namespace {

enum class Target { Anthropic, Gemini };

std::string string_at(const nlohmann::json& value, const char* pointer) {
  const nlohmann::json::json_pointer p(pointer);
  if (!value.contains(p)) return {};
  const nlohmann::json& found = value.at(p);
  return found.is_string() ? found.get<std::string>() : std::string();
}

std::optional<nlohmann::json> convert(const nlohmann::json& part, Target target) {
  if (!part.is_object()) return std::nullopt;
  const auto type = part.find("type");
  if (type == part.end() || !type->is_string()) return std::nullopt;
  const std::string& kind = type->get_ref<const std::string&>();
  if (kind == "text") {
    const auto text = part.find("text");
    std::string value = text != part.end() && text->is_string() ? text->get<std::string>() : "";
    if (target == Target::Anthropic) return nlohmann::json{{"type", "text"}, {"text", std::move(value)}};
    return nlohmann::json{{"text", std::move(value)}};
  }
  if (kind == "image_url") {
    auto image = parse_data_url(string_at(part, "/image_url/url"));
    if (!image) return std::nullopt;
    if (target == Target::Anthropic)
      return nlohmann::json{{"type", "image"},
                            {"source",
                             {{"type", "base64"},
                              {"media_type", std::move(image->media_type)},
                              {"data", std::move(image->payload)}}}};
    return nlohmann::json{
        {"inlineData", {{"mimeType", std::move(image->media_type)}, {"data", std::move(image->payload)}}}};
  }
  return std::nullopt;
}

nlohmann::json convert_all(const nlohmann::json& parts, Target target) {
  nlohmann::json out = nlohmann::json::array();
  if (!parts.is_array()) return out;
  for (const nlohmann::json& part : parts)
    if (auto converted = convert(part, target)) out.push_back(std::move(*converted));
  return out;
}

}  // namespace

std::optional<DataUrl> parse_data_url(std::string_view text) {
  constexpr std::string_view kScheme = "data:";
  constexpr std::string_view kEncoding = "base64,";
  if (!text.starts_with(kScheme)) return std::nullopt;
  const auto semicolon = text.find(';', kScheme.size());
  if (semicolon == std::string_view::npos) return std::nullopt;
  const std::string_view rest = text.substr(semicolon + 1);
  if (!rest.starts_with(kEncoding)) return std::nullopt;
  return DataUrl{std::string(text.substr(kScheme.size(), semicolon - kScheme.size())),
                 std::string(rest.substr(kEncoding.size()))};
}

std::optional<nlohmann::json> content_part_to_anthropic(const nlohmann::json& part) {
  return convert(part, Target::Anthropic);
}

std::optional<nlohmann::json> content_part_to_gemini(const nlohmann::json& part) {
  return convert(part, Target::Gemini);
}

nlohmann::json content_parts_to_anthropic(const nlohmann::json& parts) {
  return convert_all(parts, Target::Anthropic);
}

nlohmann::json content_parts_to_gemini(const nlohmann::json& parts) {
  return convert_all(parts, Target::Gemini);
}

}  // namespace zelt::provider
