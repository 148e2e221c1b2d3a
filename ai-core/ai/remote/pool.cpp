#include "ai/remote/pool.hpp"

#include <array>
#include <charconv>
#include <cstdlib>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "ai/agents/agent_resolution.hpp"
#include "ai/agents/builtin_agents.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/conversation_fts/transcript_text.hpp"
#include "ai/provider/permission_preset.hpp"
#include "ai/remote/session_keys.hpp"
#include "ai/remote/telegram_pairing.hpp"
#include "ai/remote/topics.hpp"
#include "ai/session/active_conversation.hpp"
#include "ai/session/busy_message.hpp"
#include "ai/session/confirm_prompt.hpp"
#include "ai/session/conversation_buffers.hpp"
#include "ai/session/conversation_switch.hpp"
#include "ai/session/new_session.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_binding.hpp"
#include "ai/session/session_services.hpp"
#include "ai/slash/pending_argument.hpp"
#include "ai/slash/plan_review.hpp"
#include "ai/slash/slash_catalogue.hpp"
#include "ai/slash/slash_command.hpp"
#include "ai/slash/slash_executor.hpp"
#include "base/utf8.hpp"
#include "base/time.hpp"
#include "log/log.hpp"

namespace zelt::remote {

namespace {

constexpr std::string_view kPoolLog = "ai.remote";
constexpr std::string_view kWebTitle = "Web 对话";

bool starts(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

// The agent start_remote_session binds for `agent`: itself when known, else "assistant".
std::string bound_agent(const config::AiConfig& config, std::string_view agent) {
  return agents::resolve_agent_profile(agent, config.custom_agents, config.prompt_language) ? std::string(agent)
                                                                                             : std::string("assistant");
}

std::optional<session::ConversationPair> web_key_pair(std::string_view source) {
  auto pair = parse_session_key_agent(source);
  if (!pair) return std::nullopt;
  return session::ConversationPair{std::move(pair->first), std::move(pair->second)};
}

// What the common access sequence computes before it takes the pool lock.
struct AccessContext {
  std::string source;
  std::optional<session::ConversationPair> web_pair;
  std::string target_agent;
  std::optional<std::string> topic;
  std::optional<session::ConversationPair> mirror;
  std::int64_t now = 0;
};

AccessContext access_context(const session::RemoteRuntime& runtime, std::string_view source,
                             const config::AiConfig& config, std::int64_t now) {
  AccessContext context;
  context.source = std::string(source);
  context.now = now;
  context.web_pair = web_key_pair(source);
  context.target_agent = context.web_pair ? context.web_pair->agent_id : resolve_agent_for_session_key(source, config);
  const std::string_view trimmed = base::trim_unicode_space(source);
  if (!trimmed.empty() && trimmed.size() <= 256) context.topic = topic_for_source(source);
  if (config.remote.remote_mirror_desktop_session && !pairing_user_of_source(source))
    context.mirror = current_active_agent_conversation(runtime);
  return context;
}

void clear_turn_leftovers(session::Session& session) {
  session.pending_tool_calls.clear();
  session::discard_stashed_batch(session);
}

// Installs the stored conversation `id`; false when the store has none.
bool load_stored_conversation(session::Session& session, std::string_view id) {
  return session::services_of(session).adopt_conversation(session, id) && session.conversation_id == id;
}

// A new pooled session bound as step 6 of the access sequence says.
std::unique_ptr<session::Session> build_pool_session(const std::shared_ptr<session::RemoteRuntime>& runtime,
                                                     const AccessContext& context, const config::AiConfig& config) {
  auto session = std::make_unique<session::Session>(session::new_session(config_store::current_ai_config()));
  // The runtime handle only: a pooled session does not publish its conversation as the desktop's
  // (that is the desktop's own binding), or chats would pull one another along.
  session->remote_runtime = runtime;
  session->remote_session = true;
  session->config = config;
  if (context.web_pair) {
    start_remote_session(*session, config, context.web_pair->agent_id, context.web_pair->conversation_id, kWebTitle);
  } else if (context.topic) {
    start_remote_session(*session, config, context.target_agent, *context.topic, remote_session_label(context.source));
  } else if (!context.mirror) {
    remote_session_dispatch(*session, config, context.source);
  } else if (context.mirror->agent_id != context.target_agent) {
    session::set_session_agent(*session, context.target_agent);
  } else {
    session->agent_id = context.target_agent;
    if (!load_stored_conversation(*session, context.mirror->conversation_id))
      session::set_session_agent(*session, context.target_agent);
  }
  return session;
}

// The twelve switches a role preset turns on, which stay on across a refresh.
std::array<bool*, 12> preset_switches(config::PermissionSet& p) {
  return {&p.file.read,         &p.file.write,           &p.project.read,
          &p.project.write,     &p.system.shell,         &p.system.sudo,
          &p.app.control,       &p.network.web_search,   &p.memory.sensitive_read,
          &p.security.allow_curl_wget, &p.security.allow_pipe_to_shell, &p.security.allow_base64_exec};
}

void keep_preset_switches(config::PermissionSet& next, config::PermissionSet old) {
  const auto kept = preset_switches(old);
  const auto fresh = preset_switches(next);
  for (std::size_t i = 0; i < fresh.size(); ++i) *fresh[i] = *fresh[i] || *kept[i];
}

bool take_changed_conversation(session::RemoteRuntime& runtime, std::string_view id) {
  std::lock_guard lock(runtime.changed_conversations.mu);
  auto found = runtime.changed_conversations.value.find(id);
  if (found == runtime.changed_conversations.value.end()) return false;
  runtime.changed_conversations.value.erase(found);
  return true;
}

// Refresh of an entry (the caller holds the entry lock).
void refresh_pool_session(session::RemoteRuntime& runtime, session::PoolSession& entry, const AccessContext& context,
                          const config::AiConfig& config) {
  entry.last_used = context.now;
  if (!entry.session) return;
  session::Session& session = *entry.session;
  config::AiConfig next = config;
  keep_preset_switches(next.permissions, session.config.permissions);
  session.config = std::move(next);

  if (entry.agent_override) {
    if (session.agent_id != *entry.agent_override) session::set_session_agent(session, *entry.agent_override);
  } else if (context.web_pair) {
    const auto& pair = *context.web_pair;
    // Compared with the agent a binding gives, so that an unknown key agent binds once.
    if (session.agent_id != bound_agent(config, pair.agent_id)) {
      start_remote_session(session, config, pair.agent_id, pair.conversation_id, kWebTitle);
    } else if (session.conversation_id != pair.conversation_id) {
      if (session.conversation_id.empty() || !load_stored_conversation(session, pair.conversation_id))
        start_remote_session(session, config, pair.agent_id, pair.conversation_id, kWebTitle);
    }
  } else if (!context.mirror) {
    const session::ConversationPair target = resolve_remote_chat_target(context.source, config);
    const std::string wanted = entry.topic_override.value_or(target.conversation_id);
    if (session.agent_id != target.agent_id || session.conversation_id != wanted) {
      if (!entry.topic_override) {
        remote_session_dispatch(session, config, context.source);
      } else {
        if (session.agent_id != target.agent_id) session::set_session_agent(session, target.agent_id);
        if (session.conversation_id != wanted && !load_stored_conversation(session, wanted)) {
          // The pinned conversation is gone: unpin the source and go back to its default.
          clear_topic_for_source(context.source);
          entry.topic_override.reset();
          remote_session_dispatch(session, config, context.source);
        }
      }
    }
  }
  if (!entry.agent_override && context.mirror && !context.web_pair &&
      (context.mirror->agent_id != session.agent_id || context.mirror->conversation_id != session.conversation_id)) {
    const auto& pair = *context.mirror;
    log::info(kPoolLog, fmt::format("会话 {} 切换至 AI 面板共享对话: agent={} cid={}", context.source, pair.agent_id,
                                   pair.conversation_id));
    clear_turn_leftovers(session);
    session::persist_conversation(session);
    session.agent_id = pair.agent_id;
    if (!load_stored_conversation(session, pair.conversation_id)) session::set_session_agent(session, pair.agent_id);
  }
  if (!context.web_pair && session.pending_tool_calls.empty() && !session.ui_messages().empty() &&
      take_changed_conversation(runtime, session.conversation_id)) {
    const std::string id = session.conversation_id;
    session.conversation_id.clear();  // adopt_conversation installs it again from the store
    if (!load_stored_conversation(session, id)) session.conversation_id = id;
  }
}

// The common access sequence around `step`, which runs under the entry lock with the entry.
template <typename Step>
auto with_pool_entry(const std::shared_ptr<session::RemoteRuntime>& runtime, std::string_view source,
                     const config::AiConfig& config, std::int64_t now, Step&& step) {
  const AccessContext context = access_context(*runtime, source, config, now);
  std::shared_ptr<session::PoolSession> entry;
  {
    std::lock_guard pool_lock(runtime->sessions.mu);
    evict_idle_remote_sessions(runtime->sessions.value, now);
    auto found = runtime->sessions.value.find(source);
    if (found == runtime->sessions.value.end()) {
      // Built under the pool lock: a slow first message of one source delays only new entries.
      auto fresh = std::make_shared<session::PoolSession>();
      fresh->session = build_pool_session(runtime, context, config);
      fresh->topic_override = context.topic;
      fresh->last_used = now;
      found = runtime->sessions.value.emplace(std::string(source), std::move(fresh)).first;
    }
    entry = found->second;
  }
  std::lock_guard entry_lock(entry->mu);
  refresh_pool_session(*runtime, *entry, context, config);
  struct MarkOnExit {
    session::RemoteRuntime& runtime;
    session::PoolSession& entry;
    bool web;
    ~MarkOnExit() {
      if (!web && entry.session) mark_conversation_changed(runtime, entry.session->conversation_id);
    }
  } mark{*runtime, *entry, starts(source, "web:")};
  return step(*entry);
}

}  // namespace

std::string sanitize_alnum_component(std::string_view text) {
  // One "_" per character: replace the kept "-" of the name form too.
  std::string out = conversation_fts::sanitize_name_component(text);
  for (char& c : out)
    if (c == '-') c = '_';
  return out;
}

std::string pool_conversation_id(std::string_view source) {
  if (starts(source, "telegram:")) return "tg-" + std::string(source.substr(9));
  if (starts(source, "wechat:")) return "wechat-" + sanitize_alnum_component(source.substr(7));
  if (starts(source, "ilink:")) return "wx-" + sanitize_alnum_component(source.substr(6));
  if (starts(source, "http:")) return "http-" + sanitize_alnum_component(source.substr(5));
  return "remote-" + conversation_fts::sanitize_name_component(source);
}

std::string remote_session_label(std::string_view source) {
  if (starts(source, "telegram:")) return "Telegram " + std::string(source.substr(9));
  if (starts(source, "wechat:")) return "企业微信";
  if (starts(source, "ilink:")) return "个人微信";
  if (starts(source, "http:")) return "HTTP 远程";
  if (starts(source, "web:")) return std::string(kWebTitle);
  return "远程对话";
}

bool is_web_pool_key(std::string_view source) { return web_key_pair(source).has_value(); }

session::ConversationPair resolve_remote_chat_target(std::string_view source, const config::AiConfig& config) {
  if (auto pair = web_key_pair(source)) return *pair;
  return session::ConversationPair{resolve_agent_for_session_key(source, config), pool_conversation_id(source)};
}

void evict_idle_remote_sessions(PoolMap& pool, std::int64_t now) {
  for (auto it = pool.begin(); it != pool.end();) {
    std::unique_lock lock(it->second->mu, std::try_to_lock);
    // Held: a web turn or another access works on it.
    const bool idle = lock.owns_lock() && now > it->second->last_used && now - it->second->last_used >= kPoolIdleSecs;
    lock = {};
    it = idle ? pool.erase(it) : std::next(it);
  }
}

void start_remote_session(session::Session& session, const config::AiConfig& config, std::string_view agent,
                          std::string_view conversation, std::string_view title) {
  const std::string agent_id = bound_agent(config, agent);
  if (agent_id != agent)
    log::warn(kPoolLog, fmt::format("Agent「{}」不存在（remote source 会话初始化），回退到 assistant", agent));
  session.config = config;
  session.agent_id = agent_id;
  provider::apply_role_permission_preset(session.config.permissions, agent_id);
  if (config.task.remote_max_tier < session.config.max_tier) session.config.max_tier = config.task.remote_max_tier;
  clear_turn_leftovers(session);
  log::info(kPoolLog, fmt::format("绑定远程会话 agent={} conv={} title={}", agent_id, conversation, title));
  if (session.conversation_id == conversation) return;
  if (!load_stored_conversation(session, conversation)) {
    // No such conversation yet: start it empty under exactly that id.
    if (!session::open_conversation_by_id(session, conversation, std::string(title))) {
      session.conversation = session::new_conversation_buffers();
      session.conversation_id = std::string(conversation);
    }
  }
  if (session.agent_id != agent_id) {
    session.agent_id = agent_id;
    provider::apply_role_permission_preset(session.config.permissions, agent_id);
    log::info(kPoolLog, fmt::format("远程会话 {} 已切换 Agent → {} ({})", conversation, agent_id, agent_id));
  }
}

void remote_session_dispatch(session::Session& session, const config::AiConfig& config, std::string_view source) {
  const session::ConversationPair target = resolve_remote_chat_target(source, config);
  start_remote_session(session, config, target.agent_id, target.conversation_id, remote_session_label(source));
}

config::AgentProfile pool_session_agent_profile(const session::Session& session) {
  if (auto profile = agents::resolve_agent_profile_or_custom(session.agent_id, session.config.custom_agents,
                                                             session.config.prompt_language))
    return *profile;
  auto builtins = agents::builtin_agent_profile(session.config.prompt_language);
  if (builtins.empty()) {
    log::error(kPoolLog, "builtin_agents 不应为空");
    std::abort();
  }
  return builtins.front();
}

std::int64_t pool_now() { return static_cast<std::int64_t>(base::unix_now_secs()); }

void access_pool_entry(const std::shared_ptr<session::RemoteRuntime>& runtime, std::string_view source,
                       const config::AiConfig& config, const std::function<void(session::PoolSession&)>& step,
                       std::int64_t now) {
  with_pool_entry(runtime, source, config, now, step);
}

std::optional<session::Session> take_pool_session(const std::shared_ptr<session::RemoteRuntime>& runtime,
                                                  std::string_view source, const config::AiConfig& config,
                                                  std::int64_t now) {
  return with_pool_entry(runtime, source, config, now, [](session::PoolSession& entry) -> std::optional<session::Session> {
    if (!entry.session) return std::nullopt;
    std::optional<session::Session> taken(std::move(*entry.session));
    entry.session.reset();
    return taken;
  });
}

void return_pool_session(const std::shared_ptr<session::RemoteRuntime>& runtime, std::string_view source,
                         const config::AiConfig& config, session::Session session, std::int64_t now) {
  with_pool_entry(runtime, source, config, now, [&](session::PoolSession& entry) {
    entry.session = std::make_unique<session::Session>(std::move(session));
  });
}

bool pool_has_pending_confirm(const std::shared_ptr<session::RemoteRuntime>& runtime, std::string_view source,
                              const config::AiConfig& config, std::int64_t now) {
  return with_pool_entry(runtime, source, config, now, [](session::PoolSession& entry) {
    return entry.session && !entry.session->pending_tool_calls.empty();
  });
}

std::string answer_pool_confirm(const std::shared_ptr<session::RemoteRuntime>& runtime, std::string_view source,
                                const config::AiConfig& config, std::string_view text, std::int64_t now) {
  return with_pool_entry(runtime, source, config, now, [&](session::PoolSession& entry) -> std::string {
    if (!entry.session) return {};
    session::Session& session = *entry.session;
    const auto answer = session::handle_message_during_confirm(session, text, false);
    std::string reply = answer.kind == session::DuringConfirmAnswer::Kind::ConfirmReply ? std::string() : answer.text;
    if (reply.empty() && !session.pending_tool_calls.empty())
      reply = session::confirm_message(session.pending_tool_calls,
                                       config.prompt_language == config::PromptLanguage::En);
    return reply;
  });
}

std::optional<std::string> handle_pool_command(const std::shared_ptr<session::RemoteRuntime>& runtime,
                                               std::string_view source, const config::AiConfig& config,
                                               std::string_view text, std::int64_t now) {
  std::string line(text);
  if (const auto kind = slash::peek_pending_argument(source)) {
    if (slash::parse_slash_command(text)) {
      slash::clear_pending_argument(source);
    } else {
      (void)slash::take_pending_argument(source);
      auto chosen = slash::pending_argument_line(*kind, text);
      if (!chosen) return std::string("已取消。");
      line = std::move(*chosen);
    }
  }
  if (auto plan = with_pool_entry(runtime, source, config, now, [&](session::PoolSession& entry) -> std::optional<std::string> {
        if (!entry.session || !entry.session->plan_pending) return std::nullopt;
        const auto action = slash::is_plan_approval_phrase(line);
        if (!action) return std::nullopt;
        return slash::plan_review_text(*entry.session, *action);
      }))
    return plan;
  auto command = slash::parse_slash_command(line);
  if (!command) return std::nullopt;
  if (std::holds_alternative<slash::cmd::Abort>(*command)) session::clear_channel(runtime->phases, source, "pool:slash_abort");
  return with_pool_entry(runtime, source, config, now, [&](session::PoolSession& entry) -> std::optional<std::string> {
    if (const auto* switch_agent = std::get_if<slash::cmd::SwitchAgent>(&*command))
      entry.agent_override = switch_agent->agent_id;
    if (!entry.session) return std::nullopt;
    const bool new_topic = std::holds_alternative<slash::cmd::NewTopic>(*command);
    std::string reply = slash::run_slash_command(*entry.session, std::move(*command), source);
    if (new_topic) {
      const std::string& id = entry.session->conversation_id;
      if (auto saved = set_topic_for_source(source, id); !saved)
        log::warn(kPoolLog, fmt::format("保存 source 话题覆盖失败: {}", saved.error().message));
      entry.topic_override = id;
      session::set_active_conversation(*runtime, entry.session->agent_id, id);
    }
    return reply;
  });
}

std::optional<std::string> answer_remote_command(std::string_view text) {
  const auto command = slash::parse_slash_command(base::trim_unicode_space(text));
  if (!command) return std::nullopt;
  if (std::holds_alternative<slash::cmd::Help>(*command) || std::holds_alternative<slash::cmd::Start>(*command))
    return slash::current_slash_help_text();
  return std::nullopt;
}

void rekey_web_pool_session(session::RemoteRuntime& runtime, std::string_view source, std::string_view agent,
                            std::string_view conversation) {
  const auto pair = web_key_pair(source);
  if (!pair || pair->conversation_id == conversation) return;
  const std::string key = fmt::format("web:{}:{}", agent, conversation);
  std::shared_ptr<session::PoolSession> dropped;
  std::lock_guard lock(runtime.sessions.mu);
  auto found = runtime.sessions.value.find(source);
  if (found == runtime.sessions.value.end()) return;
  auto entry = std::move(found->second);
  runtime.sessions.value.erase(found);
  log::info(kPoolLog, fmt::format("Web 会话 rekey: {} → {}", source, key));
  auto& slot = runtime.sessions.value[key];
  dropped = std::exchange(slot, std::move(entry));
}

void mark_conversation_changed(session::RemoteRuntime& runtime, std::string_view conversation_id) {
  std::lock_guard lock(runtime.changed_conversations.mu);
  runtime.changed_conversations.value.emplace(conversation_id);
}

void clear_turn_initiator(session::RemoteRuntime& runtime, std::string_view source) {
  std::lock_guard lock(runtime.turn_initiators.mu);
  if (auto found = runtime.turn_initiators.value.find(base::trim_unicode_space(source));
      found != runtime.turn_initiators.value.end())
    runtime.turn_initiators.value.erase(found);
}

void release_pool_sessions(session::RemoteRuntime& runtime) {
  PoolMap pool;
  {
    std::lock_guard lock(runtime.sessions.mu);
    pool.swap(runtime.sessions.value);
  }
  for (auto& [source, entry] : pool) {
    std::lock_guard lock(entry->mu);
    if (entry->session) session::persist_conversation(*entry->session);
    entry->session.reset();
  }
}

}  // namespace zelt::remote
