#include "agent/panel/api/reply_members.hpp"

#include <nlohmann/json.hpp>

#include "agent/panel/api/agent_client.hpp"

namespace zelt::panel {

using nlohmann::json;

const json* reply_member(const json& reply, std::string_view key) {
  if (!reply.is_object()) return nullptr;
  const auto it = reply.find(key);
  return it == reply.end() ? nullptr : &*it;
}

std::optional<std::string> reply_text(const json& reply, std::string_view key) {
  const json* value = reply_member(reply, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

bool reply_flag(const json& reply, std::string_view key) {
  const json* value = reply_member(reply, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

std::vector<json> reply_array(const json& reply, std::string_view key) {
  const json* value = reply_member(reply, key);
  if (value == nullptr || !value->is_array()) return {};
  return std::vector<json>(value->begin(), value->end());
}

void load_reply_if_missing(const AgentClient& client, std::string_view path, std::optional<json>& reply,
                           std::string& status) {
  if (reply) return;
  auto loaded = api_get_json(client, path);
  if (loaded)
    reply = *std::move(loaded);
  else
    status = loaded.error().message;
}

}  // namespace zelt::panel
