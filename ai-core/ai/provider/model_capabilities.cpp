#include "ai/provider/model_capabilities.hpp"

#include <algorithm>
#include <initializer_list>
#include <limits>

#include <fmt/format.h>

#include "ai/provider/provider_log.hpp"
#include "ai/provider/text_case.hpp"

namespace zelt::provider {

namespace {

// Host fragments of the services recognised by address.
constexpr std::string_view kGeminiServiceLabel = "generativelanguage";
constexpr std::string_view kGoogleApisLabel = "googleapis";
constexpr std::string_view kAzureOpenAiDomain = "openai.azure.com";
constexpr std::string_view kAzureDomain = "azure.com";
constexpr std::string_view kOpenRouterDomain = "openrouter.ai";
constexpr std::string_view kVolcengineDomain = "volces.com";
constexpr std::string_view kVolcengineLabel = "volces";
constexpr std::string_view kContainerHostAlias = "host.docker.internal";

bool has(std::string_view text, std::string_view fragment) {
  return text.find(fragment) != std::string_view::npos;
}

bool has_any(std::string_view text, std::initializer_list<std::string_view> fragments) {
  return std::ranges::any_of(fragments, [&](std::string_view f) { return has(text, f); });
}

bool starts_any(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  return std::ranges::any_of(prefixes, [&](std::string_view p) { return text.starts_with(p); });
}

bool is_gemini_address(std::string_view address) {
  return has(address, kGeminiServiceLabel) || has(address, kGoogleApisLabel);
}

std::string trim_ascii_space(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

ProviderKind detect_provider_kind(const ApiProfile& profile) {
  if (profile.gemini_mode) return ProviderKind::Gemini;
  const std::string address = unicode_lower(profile.base_url);
  if (is_gemini_address(address)) return ProviderKind::Gemini;
  if (has(address, "anthropic") || unicode_lower(profile.model).starts_with("claude"))
    return ProviderKind::Anthropic;
  return ProviderKind::OpenAiCompatible;
}

EndpointClass classify_provider_endpoint(const ApiProfile& profile) {
  if (profile.id == "zelt-agent") return EndpointClass::Standard;
  const std::string address = unicode_lower(profile.base_url);
  if (has(address, kAzureOpenAiDomain) || has(address, kAzureDomain)) return EndpointClass::Azure;
  if (has_any(address, {"localhost", "127.0.0.1"}) && !has(address, ":9876"))
    return EndpointClass::Local;
  if (has(address, kOpenRouterDomain)) return EndpointClass::OpenRouter;
  if (has(address, kVolcengineDomain) || has(address, "volcengine")) return EndpointClass::Volcengine;
  return EndpointClass::Standard;
}

HeaderList extra_headers_for_endpoint(EndpointClass endpoint) {
  if (endpoint != EndpointClass::OpenRouter) return {};
  return {{"HTTP-Referer", std::string(kProductWebAddress)}, {"X-Title", "Zelt Agent"}};
}

bool is_local_endpoint(const ApiProfile& profile) {
  const std::string address = ascii_lower(trim_ascii_space(profile.base_url));
  if (address.empty()) return false;
  if (has_any(address, {"localhost", "127.0.0.1", "[::1]", kContainerHostAlias})) return true;
  constexpr std::string_view kPlain = "http://";
  if (!address.starts_with(kPlain)) return false;
  const std::string_view host = std::string_view(address).substr(kPlain.size());
  return starts_any(host, {"10.", "172.", "192.168.", "[fd", "[fe80"});
}

std::optional<std::uint32_t> known_context_window(const ApiProfile& profile) {
  const std::string model = unicode_lower(profile.model);
  const std::string address = unicode_lower(profile.base_url);
  if (has_any(address, {"localhost", "127.0.0.1", "ollama"})) return 8192;
  if (has(model, "claude")) return 200000;
  if (has(model, "gemini") || is_gemini_address(address)) return has(model, "lite") ? 256000 : 1048576;
  if (has(model, "deepseek") || has(address, "deepseek")) {
    if (has(model, "v4")) return 1000000;
    if (has(model, "v3.2")) return 128000;
    return 64000;
  }
  if (starts_any(model, {"gpt-4o", "gpt-4.1"}) || has(model, "gpt-4-turbo")) return 128000;
  if (starts_any(model, {"gpt-5", "o1", "o3", "o4"})) return 128000;
  if (has(model, "gpt-4-32k")) return 32768;
  if (model.starts_with("gpt-4")) return 8192;
  if (has(model, "gpt-3.5")) return 16384;
  if (has_any(model, {"glm", "qwen", "kimi", "moonshot"})) return 128000;
  if (has_any(model, {"doubao", "seed"}) || has(address, kVolcengineLabel)) return 256000;
  return std::nullopt;
}

bool is_vision_model(std::string_view name) {
  const std::string model = unicode_lower(name);
  if (starts_any(model, {"claude-3", "claude-4", "gpt-4o", "gpt-4.1", "llava", "bakllava", "pixtral"}))
    return true;
  if (has_any(model, {"vision", "gpt-4-turbo"})) return true;
  if (model == "deepseek-flash" || model.starts_with("deepseek-flash-") ||
      model.ends_with("/deepseek-flash"))
    return true;
  return has_any(model, {"-vl", "qwenvl", "qwen-vl", "llama-4", "llama4", "minicpm-v", "internvl",
                         "gemma-3"});
}

bool model_supports_vision(const ApiProfile& profile) {
  if (profile.gemini_mode || is_gemini_address(unicode_lower(profile.base_url))) return true;
  return is_vision_model(profile.model);
}

bool active_profile_supports_vision(const ProviderSettings& settings) {
  const auto it = std::ranges::find(settings.api_profiles, settings.active_api_id, &ApiProfile::id);
  if (it != settings.api_profiles.end() && model_supports_vision(*it)) return true;
  return is_vision_model(settings.model);
}

bool config_model_supports_vision(const config::AiConfig& config) {
  return active_profile_supports_vision(provider_settings_for(config));
}

std::uint32_t effective_max_tokens(const ApiProfile& profile, const ProviderSettings& settings) {
  const std::string model = unicode_lower(profile.model);
  std::uint32_t value = profile.limit_enabled && profile.max_tokens_per_turn
                            ? *profile.max_tokens_per_turn
                            : settings.max_tokens;
  if (!profile.limit_enabled && has_any(model, {"reasoner", "-r1", "qwq"}))
    return std::min<std::uint32_t>(value, 8192);

  const bool deepseek_thinking = has_any(model, {"deepseek-v4", "deepseek-v3.2"});
  const std::uint32_t floor = deepseek_thinking ? 32768 : 8192;
  const bool always_thinking = deepseek_thinking || starts_any(model, {"o1", "o3", "o4"}) ||
                               has_any(model, {"reasoner", "-r1", "qwq", "thinking"});
  if (value < floor && always_thinking) {
    provider_warn(kLogApi, fmt::format("`{}` 是始终思考的模型，max_tokens={} 会被思考吃光、正文没得写；"
                                       "已按下限抬到 {}（如需更小请调整模型或改用非思考模型）",
                                       profile.model, value, floor));
    value = floor;
  }

  std::uint32_t cap = 0;
  if (deepseek_thinking)
    cap = 384000;
  else if (has(model, "gemini") || is_gemini_address(unicode_lower(profile.base_url)))
    cap = 65536;
  else
    return value;

  std::uint32_t budget = 0;
  switch (settings.reasoning_effort) {
    case ReasoningEffort::None: return value;
    case ReasoningEffort::Low: budget = 2048; break;
    case ReasoningEffort::Medium: budget = 4096; break;
    case ReasoningEffort::High: budget = 8192; break;
  }
  const std::uint32_t sum = value > std::numeric_limits<std::uint32_t>::max() - budget
                                ? std::numeric_limits<std::uint32_t>::max()
                                : value + budget;
  return std::max(std::min(sum, cap), value);
}

}  // namespace zelt::provider
