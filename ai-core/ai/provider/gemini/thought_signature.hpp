// The thought signatures of Gemini's thinking models: the opaque text the service attaches to a
// function call and expects back on that call when the conversation is sent again. This holds
// how a signature is read from an answer, which one goes out with a call, and the one-time repair
// of a request that the service refused over signatures, followed by one resend. No state; the
// signature itself is never looked into.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ai/provider/provider_transport.hpp"

namespace zelt::provider {

// The value the service accepts in place of a real signature; sent where none is usable, never
// kept (reading it gives no signature).
inline constexpr std::string_view kThoughtSignaturePlaceholder = "skip_thought_signature_validator";

// The object's `thought_signature` (when the key is present), else its `thoughtSignature`, trimmed;
// nothing when that is not a string, is blank or is the placeholder.
std::optional<std::string> read_thought_signature(const nlohmann::json& object);

// The signature of a function call in an answer: the part's own, else its `functionCall`'s.
std::optional<std::string> part_thought_signature(const nlohmann::json& part,
                                                  const nlohmann::json& function_call);

// What the first function-call part of a model content carries: the stored signature unchanged
// (not trimmed) when it is usable, else the placeholder.
std::string outgoing_thought_signature(const std::optional<std::string>& stored);

// A 400 whose lower-cased text says "missing" or "require" and names thought_signature or
// thoughtsignature.
bool is_missing_signature_error(std::uint16_t status, std::string_view text);

// Repairs `body` (a Gemini request body, changed in place) after a refused request, unless
// `retried` is already set: for a missing signature, signatures nested in `functionCall` objects
// move up to their part and the first unsigned function call of each content gets the
// placeholder; for any other 400 that names thought_signature or thoughtSignature (letter case
// kept), every signature is removed. Logs the count under "ai.gemini", sets `retried` and gives
// true when it repaired; gives false and changes nothing otherwise.
bool repair_thought_signatures(nlohmann::json& body, std::uint16_t status, std::string_view text,
                               bool& retried);

// `repair_thought_signatures`, then, when it repaired, the resend of the changed body to `url`
// (a POST with "Content-Type: application/json" and the transport's request time-out). Nothing
// when no repair applied; else the resend's whole answer or its transport failure.
std::optional<std::expected<http::HttpResponse, http::TransportError>> gemini_signature_retry(
    const ProviderTransport& transport, const std::string& url, nlohmann::json& body,
    std::uint16_t status, std::string_view text, bool& retried);

}  // namespace zelt::provider
