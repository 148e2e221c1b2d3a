#include "ai/web_console/conversations.hpp"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "ai/conversation/conversation_index.hpp"
#include "ai/conversation/conversation_snapshot.hpp"
#include "ai/remote/session_keys.hpp"
#include "ai/session/active_conversation.hpp"
#include "ai/session/conversation_switch.hpp"
#include "ai/session/new_session.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/session/session.hpp"
#include "ai/web_console/view_json.hpp"
#include "base/utf8.hpp"

namespace zelt::web_console {

namespace {

using nlohmann::json;

json not_found() { return {{"messages", json::array()}, {"error", "话题不存在"}}; }

}  // namespace

std::string_view conversation_channel_label(std::string_view id) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kLabels = {{
      {"web-", "Web"},
      {"tg-", "Telegram"},
      {"wechat-", "企业微信"},
      {"wx-", "个人微信"},
      {"http-", "HTTP"},
      {"remote-", "远程"},
  }};
  for (const auto& [prefix, label] : kLabels)
    if (id.starts_with(prefix)) return label;
  return "本机";
}

std::string list_conversations_json(std::string_view agent_id) {
  const std::vector<conversation::ConversationMeta> index = conversation::load_conversation_index();
  const auto active = remote::current_active_agent_conversation();
  json list = json::array();
  for (const conversation::ConversationMeta* meta : conversation::entries_for_agent(index, agent_id)) {
    const bool current = active && active->agent_id == meta->agent_id && active->conversation_id == meta->id;
    list.push_back({{"id", meta->id},
                    {"title", meta->title},
                    {"updated_at", meta->updated_at},
                    {"turn_count", meta->turn_count},
                    {"project_root", meta->project_root},
                    {"channel", conversation_channel_label(meta->id)},
                    {"current", current}});
  }
  return json{{"conversations", std::move(list)}, {"active_conversation", pair_json(active)}}.dump();
}

std::string conversation_messages_json(std::optional<std::string_view> conversation_id) {
  if (!conversation_id || conversation_id->empty()) return json{{"messages", json::array()}}.dump();
  if (!session::is_valid_topic_id(*conversation_id)) return not_found().dump();
  const auto snapshot = conversation::load_conversation_snapshot(*conversation_id);
  if (!snapshot) return not_found().dump();
  json messages = json::array();
  for (const chat::UiMessage& m : snapshot->ui_messages) {
    if (m.role == chat::UiRole::System) continue;
    messages.push_back({{"role", m.role == chat::UiRole::User ? "user" : "ai"},
                        {"content", m.text},
                        {"reasoning", m.reasoning ? json(*m.reasoning) : json(nullptr)}});
  }
  return json{{"messages", std::move(messages)}, {"title", snapshot->meta.title}, {"agent_id", snapshot->meta.agent_id}}
      .dump();
}

std::string new_conversation_json(std::string_view agent_id, std::optional<std::string_view> title) {
  const std::string_view trimmed = base::trim_unicode_space(agent_id);
  const std::string agent = trimmed.empty() ? std::string("assistant") : std::string(trimmed);
  session::Session s = session::new_session(config_store::current_ai_config());
  s.agent_id = agent;
  session::start_new_conversation(s, title ? std::optional<std::string>(std::string(*title)) : std::nullopt);
  session::set_active_conversation(*session::remote_runtime(), agent, s.conversation_id);
  std::string stored_title(conversation::kUntitledConversation);
  for (const auto& meta : s.conversations)
    if (meta.id == s.conversation_id) stored_title = meta.title;
  return json{{"id", s.conversation_id}, {"title", std::move(stored_title)}, {"agent_id", agent}}.dump();
}

std::string delete_conversation_json(std::string_view conversation_id) {
  const std::string id(base::trim_unicode_space(conversation_id));
  if (id.empty()) return json{{"ok", false}, {"error", "缺少 id"}}.dump();
  std::vector<conversation::ConversationMeta> index = conversation::load_conversation_index();
  std::optional<conversation::ConversationMeta> deleted;
  for (const auto& meta : index)
    if (meta.id == id) deleted = meta;
  if (!deleted) return json{{"ok", false}, {"error", "话题不存在"}}.dump();
  conversation::remove_saved(index, id);
  conversation::delete_conversation(id);
  json next = nullptr;
  const auto active = remote::current_active_agent_conversation();
  if (active && active->conversation_id == id) {
    const auto remaining = conversation::entries_for_agent(index, deleted->agent_id);
    if (!remaining.empty()) {
      session::set_active_conversation(*session::remote_runtime(), deleted->agent_id, remaining.front()->id);
      next = remaining.front()->id;
    }
  }
  return json{{"ok", true}, {"id", id}, {"next_conversation_id", std::move(next)}}.dump();
}

}  // namespace zelt::web_console
