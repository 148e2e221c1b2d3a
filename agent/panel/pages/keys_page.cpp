#include "agent/panel/pages/keys_page.hpp"

#include <nlohmann/json.hpp>

#include "agent/panel/api/agent_client.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "agent/panel/ui/text_input.hpp"
#include "agent/panel/ui/widgets.hpp"
#include "base/utf8.hpp"

namespace zelt::panel {

using nlohmann::json;

std::vector<std::string> split_key_hosts(std::string_view text) {
  std::vector<std::string> hosts;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view piece = base::trim_unicode_space(text.substr(0, comma));
    if (!piece.empty()) hosts.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return hosts;
}

std::string key_result_text(bool english, const json& reply) {
  const auto text_of = [&reply](const char* key) -> const std::string* {
    if (!reply.is_object()) return nullptr;
    const auto it = reply.find(key);
    return it != reply.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  };
  const std::string* dir = text_of("dir");
  std::string lines = localized_text_args(english, "agent-config-pages-keys-dir", {{"path", dir ? *dir : ""}});
  if (const std::string* api = text_of("api_token")) lines += "\nZELT_AGENT_TOKEN=" + *api;
  if (const std::string* admin = text_of("admin_token"); admin && !admin->empty())
    lines += "\nZELT_AGENT_ADMIN_TOKEN=" + *admin;
  return lines;
}

bool draw_keys_page(const AgentClient& client, bool english, KeysPageState& s) {
  ui::checkbox(localized_text(english, "agent-config-pages-api-only"), s.keys_api_token_only, "keys_api_only");
  ui::checkbox(localized_text(english, "agent-config-pages-tokens-only"), s.keys_tokens_only, "keys_tokens_only");
  ui::checkbox(localized_text(english, "agent-config-pages-tls-only"), s.keys_tls_only, "keys_tls_only");
  ui::checkbox(localized_text(english, "agent-config-pages-mtls"), s.keys_mtls, "keys_mtls");
  ui::checkbox(localized_text(english, "agent-config-pages-force"), s.keys_force, "keys_force");
  ui::labeled_text_field("key_hosts", "SAN hosts", s.keys_hosts);

  bool generated = false;
  if (ui::button(localized_text(english, "agent-config-pages-generate-keys"), "generate_keys")) {
    const core::KeysGenerateBody body{.api_token_only = s.keys_api_token_only,
                                      .tokens_only = s.keys_tokens_only,
                                      .tls_only = s.keys_tls_only,
                                      .mtls = s.keys_mtls,
                                      .force = s.keys_force,
                                      .hosts = split_key_hosts(s.keys_hosts),
                                      .dir = std::nullopt};
    auto reply = api_generate_keys(client, body);
    if (reply) {
      s.keys_status = localized_text(english, "agent-config-pages-generated");
      s.key_result = key_result_text(english, *reply);
      generated = true;
    } else {
      s.keys_status = reply.error().message;
    }
  }
  ui::label(s.keys_status);
  if (!s.key_result.empty()) ui::text_view("key_result", s.key_result);
  return generated;
}

}  // namespace zelt::panel
