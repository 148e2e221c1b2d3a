#include "ai/provider/failover.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/provider/anthropic/anthropic_client.hpp"
#include "ai/provider/api_error_text.hpp"
#include "ai/provider/failover/provider_health.hpp"
#include "ai/provider/gemini/gemini_client.hpp"
#include "ai/provider/history_preparation.hpp"
#include "ai/provider/model_capabilities.hpp"
#include "ai/provider/openai/openai_client.hpp"
#include "ai/provider/provider_log.hpp"
#include "ai/provider/provider_services.hpp"
#include "ai/provider/provider_slot.hpp"
#include "ai/provider/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::provider {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kLogCost = "ai.cost";

constexpr std::string_view kNoApiSession = "无可用 API：请在初始化中添加并启用至少一个 API";
constexpr std::string_view kNoApiGateway = "无可用 API：请在 zelt-agent 中配置 API";
constexpr std::string_view kNoApi = "无可用 API";

std::mutex g_services_mu;
std::shared_ptr<const FailoverServices> g_services =  // guarded by g_services_mu
    std::make_shared<const FailoverServices>();

std::shared_ptr<const FailoverServices> failover_services() {
  std::lock_guard lock(g_services_mu);
  return g_services;
}

// The system prompt as it may leave: with registered secrets replaced when the guard is on.
std::string outgoing_system_prompt(const FailoverServices& services, std::string_view system_prompt,
                                   const config::AiConfig& config) {
  if (config.secret_guard.enabled && services.redact_system_prompt)
    return services.redact_system_prompt(system_prompt, config);
  return std::string(system_prompt);
}

std::vector<ChatMessage> prepare_request_messages(const FailoverServices& services,
                                                  std::span<const ChatMessage> messages) {
  if (services.prepare_request_messages) return services.prepare_request_messages(messages);
  std::vector<ChatMessage> prepared(messages.begin(), messages.end());
  if (const auto provider = provider_services(); provider->sanitize_history)
    provider->sanitize_history(prepared);
  return prepared;
}

std::uint64_t estimate_tokens(std::span<const ChatMessage> messages) {
  const auto services = failover_services();
  if (services->estimate_tokens) return services->estimate_tokens(messages);
  std::uint64_t total = 0;
  for (const ChatMessage& m : messages) {
    if (const std::string* text = m.content_text())
      total += estimate_text_tokens(*text);
    else if (m.content && !m.content->is_null())
      total += estimate_text_tokens(m.content->dump());
    if (m.tool_calls)
      for (const ToolCall& call : *m.tool_calls)
        total += estimate_text_tokens(call.function.name) +
                 estimate_text_tokens(call.function.arguments);
  }
  return total;
}

void log_composition(const RequestComposition& c) {
  provider_info(kLogCost, fmt::format("请求构成估算: system≈{} tools≈{} messages≈{} 合计≈{}",
                                      c.system, c.tools, c.messages, c.total()));
}

// A narrower test than `is_local_endpoint`: the address names this machine, or is plain HTTP to
// a private IPv4 network.
bool looks_local(std::string_view base_url) {
  const std::string lower = ascii_lower(base_url);
  return lower.find("localhost") != std::string::npos ||
         lower.find("127.0.0.1") != std::string::npos || lower.starts_with("http://10.") ||
         lower.starts_with("http://172.") || lower.starts_with("http://192.168.");
}

const ApiProfile* find_profile(const config::AiConfig& config, std::string_view id) {
  for (const ApiProfile& p : config.api_profiles)
    if (p.id == id) return &p;
  return nullptr;
}

// Watches the client's stream on the caller's side. The breaker learns how the profile did once
// something arrives: success with the first event, failure with an `Error` event (only network
// and rate-limit failures count there). `file_answer` (may be empty) gets the finished answer when
// the stream closed without an `Error`; while it waits for that, or nothing has arrived yet, a
// caller that goes away does not stop the recording.
class FailoverObserver : public StreamObserver {
 public:
  FailoverObserver(std::string profile_id, std::function<void(const CompletionResult&)> file_answer)
      : profile_id_(std::move(profile_id)), file_answer_(std::move(file_answer)) {}

  void see(const StreamEvent& event) override {
    if (const auto* error = std::get_if<StreamEvent::Error>(&event.value)) {
      failed_ = true;
      if (auto counted = counted_stream_failure(error->text))
        record_provider_failure(profile_id_, *counted, health_clock_now());
      heard_ = true;
    } else if (!heard_) {
      heard_ = true;
      record_provider_success(profile_id_);
    }
    if (file_answer_) collector_.add(event);
  }

  void closed() override {
    if (failed_ || !file_answer_) return;
    CompletionResult result;
    if (!collector_.text().empty()) result.content = collector_.text();
    if (!collector_.reasoning().empty()) result.reasoning_content = collector_.reasoning();
    result.tool_calls = collector_.tool_calls();
    result.finish_reason = "stop";
    if (collector_.usage()) result.usage = *collector_.usage();
    file_answer_(result);
  }

  bool wants_rest() const override { return !heard_ || (file_answer_ && !failed_); }

 private:
  // The kind of a streamed error, read back from its display text, for the two kinds the breaker
  // counts.
  static std::optional<ApiError> counted_stream_failure(std::string_view text) {
    auto error = api_error_from_display_text(text);
    if (error.kind != ApiError::Kind::Network && error.kind != ApiError::Kind::RateLimited) return std::nullopt;
    return error;
  }

  std::string profile_id_;
  std::function<void(const CompletionResult&)> file_answer_;
  StreamCollector collector_;
  bool heard_ = false;
  bool failed_ = false;
};

CompletionStream watch_stream(CompletionStream client, std::string profile_id,
                              std::function<void(const CompletionResult&)> file_answer) {
  client.watch(std::make_shared<FailoverObserver>(std::move(profile_id), std::move(file_answer)));
  return client;
}

// Starts the stream of the profile's client; `messages` are prepared for the profile already
// (prepare_history_for_model), as for a blocking call.
CompletionStream start_client_stream(const ApiProfile& profile, const ProviderSettings& settings,
                                     std::string_view system_prompt,
                                     std::span<const ChatMessage> messages, ToolUse tools,
                                     const nlohmann::json* tools_list, CancelFlag cancel,
                                     const ProviderTransport& transport) {
  switch (detect_provider_kind(profile)) {
    case ProviderKind::Gemini:
      return gemini_chat_stream(profile, settings, system_prompt, messages, tools,
                                std::move(cancel), transport);
    case ProviderKind::Anthropic:
      return anthropic_chat_stream(profile, settings, system_prompt, messages, tools,
                                   std::move(cancel), transport);
    case ProviderKind::OpenAiCompatible:
      break;
  }
  return openai_chat_stream(profile, settings, system_prompt, messages, tools, tools_list,
                            std::move(cancel), transport);
}

// The context window check_context_window holds a request to; nothing when it checks none.
std::optional<std::uint64_t> checked_context_window(const ApiProfile& profile);
// check_context_window's judgement of a request of composition `c` against that `window`.
std::expected<void, ApiError> judge_context_window(const ApiProfile& profile, std::uint64_t window,
                                                   const RequestComposition& c);

// What every request passes before it goes to `profile`: its composition line (the tools counted
// are `tools_list`, else the registry's definitions when tools are on) and, unless the caller
// judges it, the context window check. Nothing may be sent when this fails.
std::expected<void, ApiError> preflight_request(const ApiProfile& profile, const ProviderSettings& settings,
                                                std::string_view system, std::span<const ChatMessage> messages,
                                                ToolUse tools, const nlohmann::json* tools_list,
                                                WindowCheck window_check) {
  std::optional<nlohmann::json> registry_tools;
  const nlohmann::json* counted_tools = nullptr;
  if (tools == ToolUse::On) {
    counted_tools = tools_list;
    if (counted_tools == nullptr)
      if (const auto provider = provider_services(); provider->request_tool_definitions) {
        registry_tools = provider->request_tool_definitions(settings);
        counted_tools = &*registry_tools;
      }
  }
  // The composition line's figures serve the window check too, so each text is estimated once.
  const RequestComposition composition = estimate_request_composition(system, messages, counted_tools);
  if (window_check == WindowCheck::ByCaller) return {};
  const std::optional<std::uint64_t> window = checked_context_window(profile);
  if (!window) return {};
  return judge_context_window(profile, *window, composition);
}

enum class Pauses { BetweenCandidates, None };
enum class Cache { Used, Unused };

// Tries the candidates in order; see `complete_with_failover`.
FailoverResult run_chain(const config::AiConfig& config,
                         const std::vector<const ApiProfile*>& candidates,
                         std::string_view system_prompt, std::span<const ChatMessage> prepared,
                         const std::vector<ChatMessage>& key_messages, ToolUse tools,
                         const nlohmann::json* tools_list, Pauses pauses, Cache cache,
                         const ProviderTransport& transport,
                         WindowCheck window_check = WindowCheck::BeforeSending) {
  const auto services = failover_services();
  std::optional<ApiError> last;
  for (const ApiProfile* profile : candidates) {
    ResponseCacheKey key;
    if (cache == Cache::Used) {
      key = {std::string(system_prompt), key_messages, tools, profile->id, profile->model};
      if (services->lookup_cached_response)
        if (auto stored = services->lookup_cached_response(config, key))
          return FailoverAnswer{std::move(*stored), profile->id};
    }
    auto result = complete_with_profile(*profile, config, system_prompt, prepared, tools, tools_list, transport,
                                        window_check);
    if (result) {
      record_provider_success(profile->id);
      if (cache == Cache::Used && services->store_cached_response)
        services->store_cached_response(config, key, *result);
      return FailoverAnswer{std::move(*result), profile->id};
    }
    ApiError& e = result.error();
    record_provider_failure(profile->id, e, health_clock_now());
    provider_warn(kLogApi, fmt::format("[{}] {}", profile->name, fmt_api_error(e)));
    switch (e.kind) {
      case ApiError::Kind::ContextOverflow:
        provider_warn(kLogApi, fmt::format("[{}] 上下文超限，切换下一 API", profile->name));
        break;
      case ApiError::Kind::Network:
        if (pauses == Pauses::BetweenCandidates) transport.pause(500ms);
        break;
      case ApiError::Kind::RateLimited:
        if (pauses == Pauses::BetweenCandidates)
          transport.pause(std::chrono::seconds(std::min<std::uint64_t>(e.retry_after_secs, 5)));
        break;
      default:
        return std::unexpected(std::move(e));
    }
    last = std::move(e);
  }
  if (!last) return std::unexpected(ApiError::config(std::string(kNoApiSession)));
  return std::unexpected(std::move(*last));
}

// An empty tools array counts as no list and turns tools off (gateway requests).
void drop_empty_tools(ToolUse& tools, const nlohmann::json*& tools_list) {
  if (tools_list != nullptr && tools_list->is_array() && tools_list->empty()) {
    tools_list = nullptr;
    tools = ToolUse::Off;
  }
}

std::vector<const ApiProfile*> usable_not_cooling(const config::AiConfig& config) {
  return filter_cooling_profiles(usable_api_profiles(config));
}

}  // namespace

void install_failover_services(FailoverServices services) {
  auto next = std::make_shared<const FailoverServices>(std::move(services));
  std::lock_guard lock(g_services_mu);
  g_services = std::move(next);
}

void update_failover_services(const std::function<void(FailoverServices&)>& change) {
  std::lock_guard lock(g_services_mu);
  auto next = std::make_shared<FailoverServices>(*g_services);
  change(*next);
  g_services = std::move(next);
}

RequestComposition estimate_request_composition(std::string_view system_prompt,
                                                std::span<const ChatMessage> messages,
                                                const nlohmann::json* tools) {
  RequestComposition c;
  c.system = estimate_text_tokens(system_prompt);
  c.tools = tools != nullptr ? estimate_text_tokens(tools->dump()) : 0;
  c.messages = estimate_tokens(messages);
  log_composition(c);
  return c;
}

namespace {

std::optional<std::uint64_t> checked_context_window(const ApiProfile& profile) {
  const std::uint64_t window = profile.context_window_tokens != 0
                                   ? profile.context_window_tokens
                                   : known_context_window(profile).value_or(65536);
  if (window == 0 || window > 16384) return std::nullopt;
  return window;
}

std::expected<void, ApiError> judge_context_window(const ApiProfile& profile, std::uint64_t window,
                                                   const RequestComposition& c) {
  const std::uint64_t total = c.total();
  if (total <= window * 12 / 10) return {};
  const std::uint64_t suggested = (2 * total + 8191) / 8192 * 8192;
  if (looks_local(profile.base_url)) {
    return std::unexpected(ApiError::context_overflow(fmt::format(
        "请求估算 ≈{} tokens（system {} + tools {} + messages {}），超过本 API 配置的上下文窗口 "
        "{}——若为本地模型（llama.cpp/Ollama），请用 --ctx-size 调大（建议 ≥{}）后重启服务；"
        "若服务器窗口确实够大，请在初始化配置里把「上下文窗口」改为实际值（0 = 自动检测）。"
        "也可开启「初始化 → ① 模型 → 本地轻量模式」自动瘦身请求。",
        total, c.system, c.tools, c.messages, window, suggested)));
  }
  return std::unexpected(ApiError::context_overflow(fmt::format(
      "请求估算 ≈{} tokens，超过本 API 配置的上下文窗口 {}——请在初始化配置里把「上下文窗口」"
      "改为实际值，或精简系统提示词/关闭部分工具（本地模型可开启「本地轻量模式」）。",
      total, window)));
}

}  // namespace

std::expected<void, ApiError> check_context_window(const ApiProfile& profile,
                                                   std::string_view system_prompt,
                                                   std::span<const ChatMessage> messages,
                                                   const nlohmann::json* tools) {
  // A window that is not checked costs no estimate.
  const std::optional<std::uint64_t> window = checked_context_window(profile);
  if (!window) return {};
  return judge_context_window(profile, *window, estimate_request_composition(system_prompt, messages, tools));
}

bool is_usable_profile(const ApiProfile& profile) {
  if (!profile.enabled || profile.budget_exceeded) return false;
  if (base::is_unicode_blank(profile.base_url) || base::is_unicode_blank(profile.model)) return false;
  return !base::is_unicode_blank(profile.api_key) || classify_provider_endpoint(profile) == EndpointClass::Local;
}

std::vector<const ApiProfile*> usable_api_profiles(const config::AiConfig& config) {
  std::vector<const ApiProfile*> out;
  if (config.api_switch_mode == config::ApiSwitchMode::Manual) {
    if (const ApiProfile* active = find_profile(config, config.active_api_id);
        active != nullptr && is_usable_profile(*active))
      out.push_back(active);
    return out;
  }
  for (const ApiProfile& p : config.api_profiles)
    if (is_usable_profile(p)) out.push_back(&p);
  std::stable_sort(out.begin(), out.end(),
                   [](const ApiProfile* a, const ApiProfile* b) { return a->priority < b->priority; });
  return out;
}

std::vector<const ApiProfile*> api_failover_candidates(const config::AiConfig& config,
                                                       std::optional<std::string_view> preferred) {
  std::vector<const ApiProfile*> list;
  bool chosen = false;
  if (preferred) {
    const std::string_view id = base::trim_unicode_space(*preferred);
    if (!id.empty()) {
      const ApiProfile* p = find_profile(config, id);
      if (p != nullptr && is_usable_profile(*p)) {
        chosen = true;
        list.push_back(p);
        if (config.api_switch_mode == config::ApiSwitchMode::Auto)
          for (const ApiProfile* other : usable_api_profiles(config))
            if (other->id != p->id) list.push_back(other);
      } else {
        provider_warn(kLogProvider, fmt::format("指定的模型档案 `{}` 不可用，回退现有选择", id));
      }
    }
  }
  if (!chosen) list = usable_api_profiles(config);
  return filter_cooling_profiles(std::move(list));
}

std::expected<CompletionResult, ApiError> complete_with_profile(
    const ApiProfile& profile, const config::AiConfig& config, std::string_view system_prompt,
    std::span<const ChatMessage> messages, ToolUse tools, const nlohmann::json* tools_list,
    const ProviderTransport& transport, WindowCheck window_check) {
  const ProviderSettings settings = provider_settings_for(config);
  std::vector<ChatMessage> prepared(messages.begin(), messages.end());
  prepare_history_for_model(prepared, profile, settings);

  const std::string system = outgoing_system_prompt(*failover_services(), system_prompt, config);
  ZELT_TRY(preflight_request(profile, settings, system, prepared, tools, tools_list, window_check));

  const ProviderKind kind = detect_provider_kind(profile);
  const auto slot = acquire_provider_slot(profile, settings);  // held until the client returns
  switch (kind) {
    case ProviderKind::Gemini:
      return gemini_chat(profile, settings, system, prepared, tools, transport);
    case ProviderKind::Anthropic:
      return anthropic_chat(profile, settings, system, prepared, tools, transport);
    case ProviderKind::OpenAiCompatible:
      break;
  }
  return openai_chat(profile, settings, system, prepared, tools, tools_list, transport);
}

FailoverResult complete_with_failover(const config::AiConfig& config,
                                      std::optional<std::string_view> preferred,
                                      std::string_view system_prompt,
                                      std::span<const ChatMessage> messages,
                                      const std::vector<ChatMessage>* key_messages, ToolUse tools,
                                      const ProviderTransport& transport) {
  const auto services = failover_services();
  const std::vector<ChatMessage> prepared = prepare_request_messages(*services, messages);
  const auto candidates = api_failover_candidates(config, preferred);
  if (candidates.empty()) return std::unexpected(ApiError::config(std::string(kNoApiSession)));
  return run_chain(config, candidates, system_prompt, prepared,
                   key_messages != nullptr ? *key_messages : prepared, tools, nullptr,
                   Pauses::BetweenCandidates, Cache::Used, transport);
}

FailoverResult complete_with_default_profile(const config::AiConfig& config, std::string_view system_prompt,
                                            std::span<const ChatMessage> messages,
                                            const std::vector<ChatMessage>* key_messages, ToolUse tools,
                                            const ProviderTransport& transport) {
  return complete_with_failover(config, std::nullopt, system_prompt, messages, key_messages, tools, transport);
}

FailoverResult complete_with_failover_tools(const config::AiConfig& config,
                                            std::string_view system_prompt,
                                            std::span<const ChatMessage> messages, ToolUse tools,
                                            const nlohmann::json* tools_list,
                                            const ProviderTransport& transport, WindowCheck window_check) {
  const auto services = failover_services();
  const std::vector<ChatMessage> prepared = prepare_request_messages(*services, messages);
  const auto candidates = usable_not_cooling(config);
  if (candidates.empty()) return std::unexpected(ApiError::config(std::string(kNoApiSession)));
  return run_chain(config, candidates, system_prompt, prepared, {}, tools, tools_list,
                   Pauses::BetweenCandidates, Cache::Unused, transport, window_check);
}

FailoverResult complete_with_failover_gateway(const config::AiConfig& config,
                                              std::string_view system_prompt,
                                              std::span<const ChatMessage> messages, ToolUse tools,
                                              const nlohmann::json* tools_list,
                                              const ProviderTransport& transport) {
  drop_empty_tools(tools, tools_list);
  const auto services = failover_services();
  const std::vector<ChatMessage> prepared = prepare_request_messages(*services, messages);
  const auto candidates = usable_not_cooling(config);
  if (candidates.empty()) return std::unexpected(ApiError::config(std::string(kNoApiGateway)));
  return run_chain(config, candidates, system_prompt, prepared, {}, tools, tools_list,
                   Pauses::None, Cache::Unused, transport);
}

std::expected<FailoverStream, ApiError> stream_with_failover(
    const config::AiConfig& config, std::optional<std::string_view> preferred,
    std::string_view system_prompt, std::span<const ChatMessage> messages,
    const std::vector<ChatMessage>* key_messages, ToolUse tools, CancelFlag cancel,
    const ProviderTransport& transport) {
  const auto services = failover_services();
  const ProviderSettings settings = provider_settings_for(config);
  std::vector<ChatMessage> prepared = prepare_request_messages(*services, messages);
  const auto candidates = api_failover_candidates(config, preferred);
  if (candidates.empty()) return std::unexpected(ApiError::config(std::string(kNoApi)));
  if (!cancel) cancel = make_cancel_flag();

  const ApiProfile& profile = *candidates.front();
  ResponseCacheKey key{std::string(system_prompt),
                       key_messages != nullptr ? *key_messages : prepared, tools, profile.id,
                       profile.model};
  if (services->lookup_cached_response)
    if (auto stored = services->lookup_cached_response(config, key)) {
      auto out = std::make_shared<StreamChannel>();
      auto replay = [out, result = std::move(*stored), cancel] {
        emit_result_as_events(result, *out, *cancel);
        out->close();
      };
      try {
        std::thread(std::move(replay)).detach();
      } catch (const std::system_error&) {
        replay();  // the channel is unbounded: the whole answer waits in it
      }
      return FailoverStream{CompletionStream(out), profile.id};
    }

  prepare_history_for_model(prepared, profile, settings);
  const std::string system = outgoing_system_prompt(*services, system_prompt, config);
  ZELT_TRY(preflight_request(profile, settings, system, prepared, tools, nullptr, WindowCheck::BeforeSending));
  CompletionStream client = start_client_stream(profile, settings, system, prepared, tools, nullptr, cancel, transport);
  std::function<void(const CompletionResult&)> file_answer;
  if (services->store_cached_response) {
    auto kept = std::make_shared<const config::AiConfig>(config);
    file_answer = [services, kept, key = std::move(key)](const CompletionResult& result) {
      services->store_cached_response(*kept, key, result);
    };
  }
  return FailoverStream{watch_stream(std::move(client), profile.id, std::move(file_answer)),
                        profile.id};
}

std::expected<FailoverStream, ApiError> stream_with_failover_gateway(
    const config::AiConfig& config, std::string_view system_prompt,
    std::span<const ChatMessage> messages, ToolUse tools, const nlohmann::json* tools_list,
    CancelFlag cancel, const ProviderTransport& transport) {
  drop_empty_tools(tools, tools_list);
  const auto services = failover_services();
  std::vector<ChatMessage> prepared = prepare_request_messages(*services, messages);
  const auto candidates = usable_not_cooling(config);
  if (candidates.empty()) return std::unexpected(ApiError::config(std::string(kNoApiGateway)));
  if (!cancel) cancel = make_cancel_flag();
  const ApiProfile& profile = *candidates.front();
  const ProviderSettings settings = provider_settings_for(config);
  prepare_history_for_model(prepared, profile, settings);
  CompletionStream client =
      start_client_stream(profile, settings, outgoing_system_prompt(*services, system_prompt, config),
                          prepared, tools, tools_list, std::move(cancel), transport);
  return FailoverStream{watch_stream(std::move(client), profile.id, {}), profile.id};
}

FailoverResult complete_with_profile_override(
    const config::AiConfig& config, std::string_view agent_id, std::string_view system_prompt,
    std::span<const ChatMessage> messages, const std::vector<ChatMessage>* key_messages,
    ToolUse tools, std::optional<std::string_view> profile_id, const nlohmann::json* tools_list,
    const ProviderTransport& transport, WindowCheck window_check) {
  const auto on_profile = [&](const ApiProfile& p) -> FailoverResult {
    auto result = complete_with_profile(p, config, system_prompt, messages, tools, tools_list,
                                        transport, window_check);
    if (!result) return std::unexpected(std::move(result).error());
    return FailoverAnswer{std::move(*result), p.id};
  };

  if (profile_id) {
    const std::string_view id = base::trim_unicode_space(*profile_id);
    if (!id.empty()) {
      if (const ApiProfile* p = find_profile(config, id); p != nullptr && is_usable_profile(*p))
        return on_profile(*p);
      provider_warn(kLogProvider, fmt::format("指定的模型档案 `{}` 不可用，回退 Agent/全局选择", id));
    }
  }

  const auto services = failover_services();
  if (services->agent_gateway_profile)
    if (auto gateway = services->agent_gateway_profile(config, agent_id)) return on_profile(*gateway);

  // The bound profile id; empty: none.
  std::string bound;
  if (tools_list == nullptr)
    if (auto it = config.agent_api_bindings.find(std::string(agent_id)); it != config.agent_api_bindings.end())
      bound = it->second;
  // Else the API profile of the agent's own profile: built-in agents name none, a custom agent
  // its `api_id`.
  if (bound.empty())
    for (const auto& agent : config.custom_agents)
      if (agent.id == agent_id) {
        bound = agent.api_id.value_or(std::string());
        break;
      }
  if (!bound.empty()) {
    if (const ApiProfile* p = find_profile(config, bound); p != nullptr && is_usable_profile(*p))
      return on_profile(*p);
    if (tools_list == nullptr)
      provider_warn(kLogProvider, fmt::format("Agent `{}` 绑定的 API 档案 `{}` 不可用，回退全局活动档案",
                                              agent_id, bound));
  }

  if (tools_list != nullptr)
    return complete_with_failover_tools(config, system_prompt, messages, tools, tools_list,
                                        transport, window_check);
  return complete_with_failover(config, std::nullopt, system_prompt, messages, key_messages, tools,
                                transport);
}

FailoverResult complete_with_summary_profile(const config::AiConfig& config,
                                             std::string_view system_prompt,
                                             std::span<const ChatMessage> messages,
                                             const ProviderTransport& transport) {
  const std::string_view id = base::trim_unicode_space(config.summarize_profile);
  if (!id.empty()) {
    if (const ApiProfile* p = find_profile(config, id); p != nullptr && is_usable_profile(*p)) {
      auto result = complete_with_profile(*p, config, system_prompt, messages, ToolUse::Off,
                                          nullptr, transport);
      if (!result) return std::unexpected(std::move(result).error());
      return FailoverAnswer{std::move(*result), p->id};
    }
    provider_warn(kLogCost, fmt::format("summarize_profile `{}` 不可用，后台压缩回退活动档案", id));
  }
  return complete_with_failover(config, std::nullopt, system_prompt, messages, nullptr,
                                ToolUse::Off, transport);
}

std::expected<ApiProbeResult, ApiError> test_api_profile(const ApiProfile& profile,
                                                         const config::AiConfig& config,
                                                         const ProviderTransport& transport) {
  const std::vector<ChatMessage> messages = {text_message("user", "只回复 OK")};
  auto reply =
      complete_with_profile(profile, config, "回复 OK 即可", messages, ToolUse::Off, nullptr, transport);
  if (!reply) return std::unexpected(std::move(reply).error());
  ApiProbeResult probe;
  probe.message = reply->content && !reply->content->empty() ? *reply->content : "OK";
  probe.usage = reply->usage;

  const std::string lower = ascii_lower(profile.base_url);
  if (!looks_local(profile.base_url) || !lower.starts_with("http")) return probe;
  std::string_view base = profile.base_url;
  while (base.ends_with('/')) base.remove_suffix(1);
  http::HttpRequest request;
  request.method = http::Method::Get;
  request.url = std::string(base) + "/props";
  request.timeout = 5s;
  const auto answer = transport.http().send(request);
  if (!answer || !answer->is_success()) return probe;
  const nlohmann::json body = nlohmann::json::parse(answer->body, nullptr, false);
  if (body.is_discarded()) return probe;
  const nlohmann::json::json_pointer pointer("/default_generation_settings/n_ctx");
  if (!body.contains(pointer) || !body.at(pointer).is_number_unsigned()) return probe;
  const std::uint64_t n_ctx = body.at(pointer).get<std::uint64_t>();
  std::string note = fmt::format("服务器上下文窗口: {} tokens", n_ctx);
  if (n_ctx < profile.context_window_tokens) {
    note = fmt::format(
        "{}（配置值 {} 大于实际窗口，实际请求按服务器为准；建议启动参数 --ctx-size ≥16384 以获得完整功能）",
        note, profile.context_window_tokens);
  } else if (n_ctx < 16384) {
    note = fmt::format("{}（较小，建议 --ctx-size ≥16384 以获得完整功能）", note);
  }
  probe.message = fmt::format("{} · {}", probe.message, note);
  return probe;
}

std::expected<ApiProbeResult, std::string> test_active_api_profile(
    const config::AiConfig& config, const ProviderTransport& transport) {
  const ApiProfile* profile = find_profile(config, config.active_api_id);
  if (profile == nullptr || !is_usable_profile(*profile)) {
    const auto usable = usable_api_profiles(config);
    profile = usable.empty() ? nullptr : usable.front();
  }
  if (profile == nullptr) return std::unexpected(std::string(kNoApi));
  auto probe = test_api_profile(*profile, config, transport);
  if (!probe) return std::unexpected(fmt_api_error(probe.error()));
  return *probe;
}

}  // namespace zelt::provider
