// What an API profile's text says about its endpoint and model, since providers do not tell:
// the wire API, the class of endpoint, extra headers, whether it runs on this machine or a private
// network, the context window, vision support and the output-token limit a request sends. Fixed
// name tests on the lower-cased model name and base address (never parsed as a URL). Pure; any
// thread; the only side effect is the warning of `effective_max_tokens`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/provider/call_model.hpp"
#include "ai/provider/provider_settings.hpp"

namespace zelt::provider {

// The class of a profile's endpoint, for the request rules of the OpenAI-compatible client.
enum class EndpointClass { Standard, Azure, Local, OpenRouter, Volcengine };

// Gemini for `gemini_mode` or a Gemini API address; Anthropic for an address naming "anthropic"
// or a model starting with "claude"; OpenAI-compatible otherwise.
ProviderKind detect_provider_kind(const ApiProfile& profile);

// Standard for the agent's own gateway profile ("zelt-agent"); Azure, Local (loopback, but not the
// agent's own port 9876), OpenRouter and Volcengine by address; Standard otherwise. A `Local`
// profile needs no API key.
EndpointClass classify_provider_endpoint(const ApiProfile& profile);

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// OpenRouter's two identification headers; nothing for the other classes.
HeaderList extra_headers_for_endpoint(EndpointClass endpoint);

// True for loopback and the container host alias anywhere in the address, and for plain-HTTP
// addresses of private IPv4 (10., 172., 192.168.) and IPv6 (fd.., fe80..) networks.
bool is_local_endpoint(const ApiProfile& profile);

// The model's known context window in tokens, or nothing when no rule knows it.
std::optional<std::uint32_t> known_context_window(const ApiProfile& profile);

// True for model names of the known image-reading families.
bool is_vision_model(std::string_view model);
// Gemini profiles always read images; others by `is_vision_model`.
bool model_supports_vision(const ApiProfile& profile);
// The active profile's answer, else that of the configuration's top-level model name.
bool active_profile_supports_vision(const ProviderSettings& settings);
// active_profile_supports_vision() of the configuration: whether its active model takes images.
bool config_model_supports_vision(const config::AiConfig& config);

// The `max_tokens` that a request on `profile` sends: the profile's per-turn limit when enabled,
// else the configuration's; capped at 8192 for unlimited reasoner models; raised to the floor of
// always-thinking models (with a WARN under "ai.api"); plus the thinking budget of the effort for
// the models that spend it, within their cap.
std::uint32_t effective_max_tokens(const ApiProfile& profile, const ProviderSettings& settings);

// The fixed web address sent to OpenRouter as the referring site.
inline constexpr std::string_view kProductWebAddress = "https://zelt-agent.dev";

}  // namespace zelt::provider
