#include "ai/remote/session_keys.hpp"

#include <atomic>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/agents/agent_resolution.hpp"
#include "ai/session/active_conversation.hpp"
#include "base/file_bytes.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::remote {

namespace {

std::atomic<bool>& started_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

bool agent_exists(std::string_view id, const config::AiConfig& config) {
  return agents::resolve_agent_profile(id, config.custom_agents, config.prompt_language).has_value();
}

}  // namespace

std::optional<std::pair<std::string, std::string>> parse_session_key_agent(std::string_view key) {
  std::string_view rest;
  if (key.starts_with("web:"))
    rest = key.substr(4);
  else if (key.starts_with("openai:"))
    rest = key.substr(7);
  else
    return std::nullopt;
  const auto colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view agent = base::trim_unicode_space(rest.substr(0, colon));
  const std::string_view tail = base::trim_unicode_space(rest.substr(colon + 1));
  if (agent.empty() || tail.empty()) return std::nullopt;
  return std::pair{std::string(agent), std::string(tail)};
}

std::string resolve_agent_for_session_key(std::string_view key, const config::AiConfig& config) {
  if (auto parsed = parse_session_key_agent(key)) return std::move(parsed->first);
  if (config.remote.remote_mirror_desktop_session) {
    if (channels_started())
      if (auto pair = current_active_agent_conversation(); pair && agent_exists(pair->agent_id, config))
        return pair->agent_id;
    if (auto pair = load_active_session(); pair && agent_exists(pair->agent_id, config)) return pair->agent_id;
  }
  return remote_default_agent(config);
}

std::string remote_default_agent(const config::AiConfig& config) {
  const std::string_view configured = base::trim_unicode_space(config.remote.remote_channel_default_agent);
  std::string candidate = !configured.empty()                         ? std::string(configured)
                          : !config.remote.telegram_default_agent.empty() ? config.remote.telegram_default_agent
                                                                          : std::string("assistant");
  if (agent_exists(candidate, config)) return candidate;
  log::warn("ai.remote", fmt::format("remote_channel_default_agent「{}」不存在，回退到 assistant", candidate));
  return "assistant";
}

std::optional<session::ConversationPair> current_active_agent_conversation(const session::RemoteRuntime& runtime) {
  std::lock_guard lock(runtime.active_conversation.mu);
  return runtime.active_conversation.value;
}

std::optional<session::ConversationPair> current_active_agent_conversation() {
  return current_active_agent_conversation(*session::remote_runtime());
}

std::optional<session::ConversationPair> load_active_session() {
  const auto bytes = base::read_file_bytes(session::active_session_path());
  if (!bytes || !*bytes || !base::is_valid_utf8(**bytes)) return std::nullopt;
  const nlohmann::json value = nlohmann::json::parse(**bytes, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto agent = value.find("agent_id");
  if (agent == value.end() || !agent->is_string()) return std::nullopt;
  const std::string_view agent_id = base::trim_unicode_space(agent->get_ref<const std::string&>());
  if (agent_id.empty()) return std::nullopt;
  const auto conversation = value.find("conversation_id");
  std::string conversation_id =
      conversation != value.end() && conversation->is_string() ? conversation->get<std::string>() : std::string();
  return session::ConversationPair{std::string(agent_id), std::move(conversation_id)};
}

bool channels_started() { return started_flag().load(); }
void mark_channels_started(bool started) { started_flag().store(started); }

}  // namespace zelt::remote
