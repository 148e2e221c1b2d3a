#include "ai/cache/cache_key.hpp"

#include <nlohmann/json.hpp>

#include "base/hash.hpp"
#include "base/record/record.hpp"
#include "base/utf8.hpp"

namespace zelt::cache {

namespace {

constexpr char kNul = '\0';

// Compact JSON; a text that is not UTF-8 is written with replacement characters rather than
// making the key fail.
std::string compact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Trims Unicode white space; a text that is not UTF-8 loses only ASCII white space.
std::string_view trimmed(std::string_view text) {
  if (base::is_valid_utf8(text)) return base::trim_unicode_space(text);
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

std::size_t char_count(std::string_view text) {
  if (!base::is_valid_utf8(text)) return text.size();
  std::size_t n = 0;
  base::for_each_code_point(text, [&](char32_t) { ++n; });
  return n;
}

nlohmann::json normalized_part(const nlohmann::json& part) {
  if (part.is_string()) return std::string(trimmed(part.get_ref<const std::string&>()));
  if (!part.is_object()) return part;
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [key, value] : part.items())
    out[key] = value.is_string() ? nlohmann::json(std::string(trimmed(value.get_ref<const std::string&>())))
                                 : value;
  return out;
}

std::string stripped(std::string_view text, const MessageTexts& texts) {
  return texts.strip_runtime_context ? texts.strip_runtime_context(text) : std::string(text);
}

}  // namespace

std::string normalized_content(const nlohmann::json& content) {
  if (content.is_string()) return std::string(trimmed(content.get_ref<const std::string&>()));
  if (content.is_array()) {
    nlohmann::json parts = nlohmann::json::array();
    for (const auto& part : content) parts.push_back(normalized_part(part));
    return compact(parts);
  }
  // nlohmann::json keeps object keys in ascending byte order at every depth: canonical already.
  return compact(content);
}

std::string exact_cache_key(const CacheRequest& request) {
  std::string bytes;
  bytes.reserve(request.system_prompt.size() + 64 + request.messages.size() * 256);
  const auto field = [&](std::string_view text) {
    bytes.append(text);
    bytes.push_back(kNul);
  };
  field(request.system_prompt);
  field(request.profile);
  field(request.model);
  for (const chat::ChatMessage& m : request.messages) {
    if (m.role == "tool") continue;
    field(m.role);
    field(m.content ? normalized_content(*m.content) : std::string());
    if (m.tool_calls) {
      nlohmann::json calls = nlohmann::json::array();
      for (const chat::ToolCall& call : *m.tool_calls) calls.push_back(record::to_json(call));
      field(compact(calls));
    } else {
      field({});
    }
    field(m.tool_call_id ? std::string_view(*m.tool_call_id) : std::string_view());
    field(m.name ? std::string_view(*m.name) : std::string_view());
  }
  bytes.push_back(request.tools_offered ? '\1' : '\0');
  return base::sha256_hex_full(bytes);
}

std::optional<std::string> latest_question(std::span<const chat::ChatMessage> messages,
                                           const MessageTexts& texts) {
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (it->role != "user") continue;
    const std::string* text = it->content_text();
    if (text == nullptr) return std::string();
    if (texts.is_system_injected_text && texts.is_system_injected_text(*text)) continue;
    return std::string(trimmed(stripped(*text, texts)));
  }
  return std::nullopt;
}

std::optional<std::string> query_cache_key(const CacheRequest& request, const MessageTexts& texts) {
  const std::optional<std::string> question = latest_question(request.messages, texts);
  if (!question || char_count(*question) <= 3) return std::nullopt;
  std::string key;
  key.append(request.profile).push_back(kNul);
  key.append(request.model).push_back(kNul);
  // The stable part of the system prompt keeps one agent's, project's or tenant's answer from
  // coming back to another that asks the same question.
  key.append(base::sha256_hex_full(stripped(request.system_prompt, texts)).substr(0, 16));
  key.push_back(kNul);
  key.append(base::sha256_hex_full(*question).substr(0, 16));
  return key;
}

std::string prefix_fingerprint(std::string_view text, std::uint8_t flag) {
  std::string bytes(text);
  bytes.push_back(static_cast<char>(flag));
  return base::sha256_hex_full(bytes).substr(0, 12);
}

}  // namespace zelt::cache
