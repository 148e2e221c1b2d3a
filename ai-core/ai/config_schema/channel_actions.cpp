#include "ai/config_schema/channel_actions.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"

namespace zelt::config_schema {

const ChannelAction* find_channel_action(std::string_view id) {
  for (const auto& action : kChannelActions)
    if (action.id == id) return &action;
  return nullptr;
}

std::optional<std::string> channel_action_param_error(const ChannelAction& action, const nlohmann::json& params) {
  for (const std::string_view name : action.requires_params) {
    const auto it = params.is_object() ? params.find(name) : params.end();
    const bool given = params.is_object() && it != params.end() && it->is_string() &&
                       !base::is_unicode_blank(it->get_ref<const std::string&>());
    if (!given) return "动作参数缺少 `" + std::string(name) + "`";
  }
  return std::nullopt;
}

nlohmann::json channel_actions_json() {
  auto out = nlohmann::json::array();
  for (const auto& action : kChannelActions) {
    auto requires_params = nlohmann::json::array();
    for (std::string_view p : action.requires_params) requires_params.push_back(std::string(p));
    out.push_back({{"id", std::string(action.id)},
                   {"channel", action.channel ? nlohmann::json(std::string(*action.channel)) : nlohmann::json()},
                   {"title", std::string(action.title)},
                   {"kind", std::string(action.kind)},
                   {"requires", std::move(requires_params)},
                   {"http", action.http}});
  }
  return out;
}

}  // namespace zelt::config_schema
