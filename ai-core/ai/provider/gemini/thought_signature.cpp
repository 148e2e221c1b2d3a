#include "ai/provider/gemini/thought_signature.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/provider/gemini/gemini_request.hpp"
#include "ai/provider/openai/openai_request.hpp"
#include "ai/provider/provider_exchange.hpp"
#include "ai/provider/provider_log.hpp"
#include "ai/provider/text_case.hpp"

namespace zelt::provider {

namespace {

constexpr const char* kCamelKey = "thoughtSignature";
constexpr const char* kSnakeKey = "thought_signature";

std::string_view trim_signature_space(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto begin = s.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(kSpace) - begin + 1);
}

bool holds_signature_key(const nlohmann::json& object) {
  return object.is_object() && (object.contains(kCamelKey) || object.contains(kSnakeKey));
}

bool contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

// Missing signatures: hoists nested ones to their part and puts the placeholder on the first
// unsigned call of each content. Gives the number of placeholders.
std::size_t insert_placeholders(nlohmann::json& body) {
  std::size_t count = 0;
  const auto contents = body.find("contents");
  if (contents == body.end() || !contents->is_array()) return 0;
  for (nlohmann::json& content : *contents) {
    if (!content.is_object()) continue;
    const auto parts = content.find("parts");
    if (parts == content.end() || !parts->is_array()) continue;
    bool placed = false;
    for (nlohmann::json& part : *parts) {
      if (!part.is_object() || !part.contains("functionCall")) continue;
      nlohmann::json& call = part["functionCall"];
      if (call.is_object()) {
        std::optional<nlohmann::json> removed;
        for (const char* key : {kCamelKey, kSnakeKey}) {
          if (const auto it = call.find(key); it != call.end()) {
            removed = std::move(*it);
            call.erase(it);
            break;
          }
        }
        if (removed && !holds_signature_key(part) && !holds_signature_key(call))
          part[kCamelKey] = std::move(*removed);
      }
      if (!placed && !holds_signature_key(part) && !holds_signature_key(call)) {
        part[kCamelKey] = std::string(kThoughtSignaturePlaceholder);
        ++count;
        placed = true;
      }
    }
  }
  return count;
}

// Signatures the model does not accept: removes every one. Gives the number removed.
std::size_t remove_signatures(nlohmann::json& body) {
  std::size_t count = 0;
  const auto contents = body.find("contents");
  if (contents == body.end() || !contents->is_array()) return 0;
  for (nlohmann::json& content : *contents) {
    if (!content.is_object()) continue;
    const auto parts = content.find("parts");
    if (parts == content.end() || !parts->is_array()) continue;
    for (nlohmann::json& part : *parts) {
      if (!part.is_object()) continue;
      count += part.erase(kCamelKey) + part.erase(kSnakeKey);
      if (const auto call = part.find("functionCall"); call != part.end() && call->is_object())
        count += call->erase(kCamelKey) + call->erase(kSnakeKey);
    }
  }
  return count;
}

}  // namespace

std::optional<std::string> read_thought_signature(const nlohmann::json& object) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(kSnakeKey);
  if (it == object.end()) it = object.find(kCamelKey);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  const std::string_view trimmed = trim_signature_space(it->get_ref<const std::string&>());
  if (trimmed.empty() || trimmed == kThoughtSignaturePlaceholder) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> part_thought_signature(const nlohmann::json& part,
                                                  const nlohmann::json& function_call) {
  if (auto own = read_thought_signature(part)) return own;
  return read_thought_signature(function_call);
}

std::string outgoing_thought_signature(const std::optional<std::string>& stored) {
  if (stored) {
    const std::string_view trimmed = trim_signature_space(*stored);
    if (!trimmed.empty() && trimmed != kThoughtSignaturePlaceholder) return *stored;
  }
  return std::string(kThoughtSignaturePlaceholder);
}

bool is_missing_signature_error(std::uint16_t status, std::string_view text) {
  if (status != 400) return false;
  const std::string lower = ascii_lower(text);
  return (contains(lower, "missing") || contains(lower, "require")) &&
         (contains(lower, "thought_signature") || contains(lower, "thoughtsignature"));
}

bool repair_thought_signatures(nlohmann::json& body, std::uint16_t status, std::string_view text,
                               bool& retried) {
  if (retried) return false;
  if (is_missing_signature_error(status, text)) {
    const std::size_t count = insert_placeholders(body);
    provider_info(kLogGemini,
                  fmt::format("thoughtSignature 缺失，已为 {} 个 functionCall 注入兜底签名后重试", count));
  } else if (status == 400 && (contains(text, "thought_signature") || contains(text, "thoughtSignature"))) {
    const std::size_t count = remove_signatures(body);
    provider_info(kLogGemini,
                  fmt::format("thoughtSignature 不兼容(非思考模型)，已移除 {} 个签名后重试", count));
  } else {
    return false;
  }
  retried = true;
  return true;
}

std::optional<std::expected<http::HttpResponse, http::TransportError>> gemini_signature_retry(
    const ProviderTransport& transport, const std::string& url, nlohmann::json& body,
    std::uint16_t status, std::string_view text, bool& retried) {
  if (!repair_thought_signatures(body, status, text, retried)) return std::nullopt;
  return transport.http().send(provider_post_request(
      url, {{"Content-Type", "application/json"}}, body, transport.request_timeout));
}

}  // namespace zelt::provider
