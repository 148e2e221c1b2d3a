#include "agent/commands/server_client_commands.hpp"

#include <cstdio>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/commands/admin_client.hpp"
#include "agent/core/key_set.hpp"
#include "agent/core/running_executable.hpp"
#include "agent/core/serve_control.hpp"
#include "agent/core/serve_records.hpp"
#include "agent/core/update/install_layout.hpp"
#include "ai/config_store/config_store.hpp"
#include "base/paths.hpp"
#include "base/process.hpp"
#include "base/process_command.hpp"
#include "base/utf8.hpp"

namespace zelt::commands {

namespace {

using nlohmann::json;

void out(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void err(std::string_view text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

Result<json> post_pairing(std::string_view action, std::optional<std::string_view> id) {
  json body = {{"action", action}};
  if (id) body["id"] = *id;
  return admin_post_json("/api/pairing", body);
}

Result<void> print_reply(const Result<json>& reply) {
  if (!reply) return std::unexpected(reply.error());
  print_json(*reply);
  return {};
}

Result<void> approve_pairings(std::string_view argument) {
  const std::vector<std::string> ids = pairing_ids(argument);
  if (ids.empty()) return std::unexpected(Error(admin_text("provide-pairing-id")));
  std::vector<std::string> approved, failed;
  for (const std::string& id : ids) {
    if (const auto reply = post_pairing("approve", id)) approved.push_back(id);
    else failed.push_back(fmt::format("{}（{}）", id, reply.error().message));
  }
  if (!approved.empty()) out(fmt::format("✓ {}: {}\n", admin_text("approved"), fmt::join(approved, ", ")));
  if (!failed.empty()) err(fmt::format("✗ {}: {}\n", admin_text("failed"), fmt::join(failed, "; ")));
  return {};
}

std::string channel_state(bool on, const std::string& credential) {
  return admin_text(on && !credential.empty() ? "enabled" : "disabled");
}

}  // namespace

std::vector<std::string> pairing_ids(std::string_view argument) {
  std::vector<std::string> ids;
  std::string piece;
  const auto flush = [&] {
    if (!piece.empty()) ids.push_back(std::move(piece));
    piece.clear();
  };
  for (std::size_t at = 0; at < argument.size();) {
    const base::Utf8Step step = base::decode_utf8_at(argument, at);
    if (argument[at] == ',' || (step.valid && base::is_unicode_space(step.code_point))) flush();
    else piece.append(argument.substr(at, step.length));
    at += step.length;
  }
  flush();
  return ids;
}

Result<void> run_pair(PairAction action, std::string_view id) {
  ZELT_TRY(require_running_serve());
  switch (action) {
    case PairAction::Status:
      return print_reply(admin_get_json("/api/pairing"));
    case PairAction::Approve:
      return approve_pairings(id);
    case PairAction::ApproveAll: {
      const json reply = ZELT_TRY(post_pairing("approve_all", std::nullopt));
      std::uint64_t count = 0;
      if (const auto it = reply.find("approved_count"); it != reply.end() && it->is_number_unsigned())
        count = it->get<std::uint64_t>();
      out(fmt::format("✓ {} {} {}\n", admin_text("approved"), count, admin_text("pairing-s")));
      print_json(reply);
      return {};
    }
    case PairAction::Reject:
    case PairAction::Revoke: {
      const bool reject = action == PairAction::Reject;
      const json reply = ZELT_TRY(post_pairing(reject ? "reject" : "revoke", id));
      out(fmt::format("✓ {} {} → {}\n", admin_text("pairing"), admin_text(reject ? "rejected" : "revoked"), id));
      print_json(reply);
      return {};
    }
  }
  return {};
}

Result<void> run_channels() {
  const config::AiConfig config = config_store::current_ai_config();
  const config::RemoteSettings& r = config.remote;
  out(fmt::format("=== {} ===\n\n", admin_text("remote-channel-status")));
  out(fmt::format("Telegram:        {}\n", channel_state(r.telegram_enabled, r.telegram_bot_token)));
  out(fmt::format("{}        {}\n", admin_text("we-com"), channel_state(r.wechat_enabled, r.wechat_corp_id)));
  out(fmt::format("{} {}\n", admin_text("personal-we-chat-ilink"),
                  channel_state(r.personal_wechat_enabled, r.personal_wechat_bot_token)));
  out(fmt::format("Discord:         {}\n", channel_state(r.discord_enabled, r.discord_bot_token)));
  out(fmt::format("Slack:           {}\n", channel_state(r.slack_enabled, r.slack_bot_token)));
  out(fmt::format("{}            {}\n", admin_text("lark"), channel_state(r.lark_enabled, r.lark_app_id)));
  out(fmt::format("{}            {}\n", admin_text("ding-talk"), channel_state(r.dingtalk_enabled, r.dingtalk_webhook_token)));
  const std::string http_api =
      r.remote_enabled && r.http_enabled
          ? fmt::format("{} · {} {} ({})", admin_text("enabled"), admin_text("port"), r.remote_port,
                        r.https_enabled ? "https" : "http")
          : admin_text("disabled");
  out(fmt::format("{}   {}\n\n", admin_text("remote-httpapi"), http_api));
  if (const auto running = require_running_serve(); !running) {
    out(fmt::format("○ {}\n", running.error().message));
    return {};
  }
  const auto pairing = admin_get_json("/api/pairing");
  if (!pairing) {
    out(fmt::format("○ {}: {}\n", admin_text("failed-to-read-pairing-status"), pairing.error().message));
    return {};
  }
  out(fmt::format("{}:\n", admin_text("pairing-status")));
  print_json(*pairing);
  return {};
}

Result<void> run_skills_list() {
  ZELT_TRY(require_running_serve());
  return print_reply(admin_get_json("/api/skills"));
}

Result<void> run_skills_toggle(std::string_view id, bool enabled) {
  ZELT_TRY(require_running_serve());
  ZELT_TRY(admin_post_json("/api/skills", {{"action", "toggle"}, {"id", id}, {"enabled", enabled}}));
  out(fmt::format("✓ {} {} {}\n", admin_text("skill"), id, admin_text(enabled ? "enabled2" : "disabled2")));
  return {};
}

Result<void> run_skills_delete(std::string_view id) {
  ZELT_TRY(require_running_serve());
  ZELT_TRY(admin_post_json("/api/skills", {{"action", "delete"}, {"id", id}}));
  out(fmt::format("✓ {} {} {}\n", admin_text("skill"), id, admin_text("deleted")));
  return {};
}

Result<void> run_conversations(std::string_view agent, const std::optional<std::string>& delete_id) {
  ZELT_TRY(require_running_serve());
  if (delete_id) return print_reply(admin_post_json("/api/conversation/delete", {{"id", *delete_id}}));
  return print_reply(admin_get_json(fmt::format("/api/conversations?agent={}", agent)));
}

Result<void> run_tasks_list() {
  ZELT_TRY(require_running_serve());
  return print_reply(admin_get_json("/api/tasks"));
}

Result<void> run_tasks_action(std::string_view action, std::string_view id, std::optional<bool> enabled,
                              std::optional<std::uint64_t> limit) {
  ZELT_TRY(require_running_serve());
  json body = {{"action", action}, {"id", id}};
  if (enabled) body["enabled"] = *enabled;
  if (limit) body["limit"] = *limit;
  return print_reply(admin_post_json("/api/tasks", body));
}

Result<void> run_open() {
  if (!require_running_serve()) {
    out(fmt::format("○ {}\n", admin_text("serve-not-running-starting")));
    ZELT_TRY(core::ensure_serve_running_as_recorded(core::resolve_serve_bind()));
  }
  const std::string url = core::serve_admin_url(core::resolve_serve_bind());
  out(fmt::format("{}: {}\n", admin_text("open"), url));
  // The opener gets the address as its one argument; the browser is not waited for.
  if (auto started = base::start_detached(base::open_with_shell_start(url)); !started)
    return std::unexpected(Error::format("{}: {}", admin_text("cannot-open-browser"), started.error().message));
  return {};
}

Result<void> run_env() {
  const core::ServeLaunch launch = core::read_serve_launch();
  const std::string bind = core::resolve_serve_bind();
  const core::TokenPair tokens = core::read_tokens_env();
  (void)config_store::current_ai_config();
  // The record's TLS counts only when it was made for this very bind (an empty one does not).
  const bool tls = base::trim_unicode_space(launch.bind) == base::trim_unicode_space(bind) && launch.tls_cert &&
                   launch.tls_key;
  const auto executable = core::running_executable_path();
  out(fmt::format("=== {} ===\n\n", admin_text("environment-overview")));
  out(fmt::format("{}:    {}://{}/admin\n", admin_text("service-url"), tls ? "https" : "http", bind));
  out(fmt::format("{}:  {}\n", admin_text("executable"), executable ? executable->string() : admin_text("unknown")));
  out(fmt::format("{}:    {}\n", admin_text("data-dir"), base::data_dir().string()));
  out(fmt::format("{}:    {}\n", admin_text("global-config"), config_store::ai_config_path().string()));
  out(fmt::format("{}:    {}\n", admin_text("keys-dir"), core::keys_dir().string()));
  out(fmt::format("{}:    {}\n", admin_text("log-dir"), base::logs_dir().string()));
  out(fmt::format("\n{}\n", admin_text("environment-variables")));
  print_env_value("ZELT_AGENT_BIND", bind);
  print_masked_env("ZELT_AGENT_TOKEN", tokens.api_token);
  print_masked_env("ZELT_AGENT_ADMIN_TOKEN", tokens.admin_token);
  print_env_value("ZELT_AGENT_TLS_CERT", launch.tls_cert.value_or(""));
  print_env_value("ZELT_AGENT_TLS_KEY", launch.tls_key.value_or(""));
  print_env_value("ZELT_AGENT_TLS_CLIENT_CA", launch.tls_client_ca.value_or(""));
  out(fmt::format("\n{}\n", admin_text("add-to-shell-config-zsh-example")));
  out(fmt::format("  echo 'export ZELT_AGENT_BIND={}' >> ~/.zshrc\n  source ~/.zshrc\n", bind));
  return {};
}

Result<void> run_keys_show() {
  const std::filesystem::path dir = core::keys_dir();
  const core::TokenPair tokens = core::read_tokens_env();
  out(fmt::format("=== {} ===\n\n{}: {}\n\n", admin_text("keys-certificates"), admin_text("keys-dir"), dir.string()));
  print_masked_env("API Token ", tokens.api_token);
  print_masked_env("Admin Token", tokens.admin_token);
  out("\n");
  for (const char* name : {"server.pem", "server.key", "ca.pem", "ca.key", "client.pem", "client.key", "tokens.env"}) {
    std::error_code ec;
    const std::filesystem::path file = dir / name;
    const bool present = std::filesystem::exists(file, ec);
    out(fmt::format("  {} {:<12} {}\n", present ? "✓" : "○", name, present ? file.string() : admin_text("missing")));
  }
  out(fmt::format("\n{}: zelt-agent keys generate [--mtls] [--force]\n", admin_text("generate-keys")));
  return {};
}

Result<void> run_update_list() {
  const auto current = core::read_current_version();
  out(fmt::format("=== {} ===\nversions_dir: {}\ncurrent:      {}\n\n", admin_text("version-directories"),
                  core::versions_dir().string(), current ? current->string() : admin_text("not-set")));
  const std::vector<std::string> versions = core::list_installed_versions();
  if (versions.empty()) out(fmt::format("{}\n", admin_text("no-downloaded-versions")));
  for (const std::string& name : versions) out(fmt::format("  {}\n", name));
  return {};
}

Result<void> run_update_switch(const std::filesystem::path& dir) {
  ZELT_TRY(core::set_current_version(dir));
  out(fmt::format("✓ {}: {}\n  {}: zelt-agent restart\n", admin_text("switched-to-version"), dir.string(),
                  admin_text("restart-to-apply")));
  return {};
}

}  // namespace zelt::commands
