#include "ai/session/active_conversation.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/session/remote_runtime.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "base/atomic_write.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

std::string trimmed(std::string_view text) {
  if (!base::is_valid_utf8(text)) return std::string(text);
  return std::string(base::trim_unicode_space(text));
}

void store(Guarded<std::optional<ConversationPair>>& slot, std::string_view agent_id,
           std::string_view conversation_id) {
  std::lock_guard lock(slot.mu);
  slot.value = ConversationPair{std::string(agent_id), std::string(conversation_id)};
}

}  // namespace

std::filesystem::path active_session_path() { return base::data_path("ai/active_session.json"); }

void write_active_session(bool suppress, std::string_view agent_id, std::string_view conversation_id) {
  if (suppress) return;
  const std::string agent = trimmed(agent_id);
  if (agent.empty()) return;
  nlohmann::ordered_json object;
  object["agent_id"] = agent;
  object["conversation_id"] = std::string(conversation_id);
  std::string text;
  try {
    text = object.dump(2);
  } catch (const nlohmann::json::exception&) {
    return;  // not UTF-8: nothing that readers could use
  }
  if (auto written = base::atomic_write(active_session_path(), text); !written)
    log::warn("ai.remote", fmt::format("写入 active_session.json 失败: {}", written.error().message));
}

void publish_active_conversation(RemoteRuntime& runtime, std::string_view agent_id, std::string_view conversation_id) {
  store(runtime.published_conversation, agent_id, conversation_id);
  set_active_conversation(runtime, agent_id, conversation_id);
}

void set_active_conversation(RemoteRuntime& runtime, std::string_view agent_id, std::string_view conversation_id) {
  store(runtime.active_conversation, agent_id, conversation_id);
}

void publish_session_conversation(Session& session) {
  const bool suppress = session.remote_binding && session.remote_binding->active_session_file_off;
  write_active_session(suppress, session.agent_id, session.conversation_id);
  std::shared_ptr<RemoteRuntime> runtime =
      session.remote_binding && session.remote_binding->runtime ? session.remote_binding->runtime
      : session.remote_runtime                                  ? session.remote_runtime
                                                                : remote_runtime();
  publish_active_conversation(*runtime, session.agent_id, session.conversation_id);
}

std::string session_agent_label(Session& session) {
  if (services_of(session).durable_inbox_installed()) return "agent:" + session.agent_id;
  if (!trimmed(session.conversation_id).empty()) return session.conversation_id;
  return session.agent_id;
}

}  // namespace zelt::session
