#include "agent/panel/pages/vault/vault_requests.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/panel/ui/panel_text.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/http/url_text.hpp"
#include "base/platform/file_dialog.hpp"
#include "base/unsigned_decimal.hpp"
#include "base/utf8.hpp"

namespace zelt::panel {

using nlohmann::json;

namespace {

std::string failed(std::string_view error) { return fmt::format("❌ {}", error); }

std::string reply_text(const json& reply, const char* key, std::string_view fallback) {
  if (reply.is_object())
    if (const auto it = reply.find(key); it != reply.end() && it->is_string()) return it->get<std::string>();
  return std::string(fallback);
}

std::uint64_t reply_count(const json& reply, const char* key) {
  if (reply.is_object())
    if (const auto it = reply.find(key); it != reply.end() && it->is_number_unsigned()) return it->get<std::uint64_t>();
  return 0;
}

// The chosen file's text; the failure text of "❌ 读取失败: {}" otherwise.
Result<std::string> read_utf8_file(const std::string& path) {
  auto bytes = base::read_file_bytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes) return std::unexpected(Error("No such file or directory"));
  if (!base::is_valid_utf8(**bytes)) return std::unexpected(Error("文件不是有效的 UTF-8 文本"));
  return std::move(**bytes);
}

// The path of an open dialog, or nothing when it was cancelled or failed (its error in the status).
std::optional<std::string> chosen_file_to_open(VaultPageState& state) {
  if (!state.open_dialog) return std::nullopt;
  auto chosen = state.open_dialog();
  if (!chosen) {
    state.vault_status = failed(chosen.error().message);
    return std::nullopt;
  }
  return *chosen;
}

std::optional<std::string> chosen_file_to_save(VaultPageState& state, const std::string& name) {
  if (!state.save_dialog) return std::nullopt;
  auto chosen = state.save_dialog(name);
  if (!chosen) {
    state.vault_status = failed(chosen.error().message);
    return std::nullopt;
  }
  return *chosen;
}

// The open dialog's file read as UTF-8 text; nothing when cancelled or unreadable (the reason in
// the status).
std::optional<std::string> read_chosen_file(VaultPageState& state) {
  const auto path = chosen_file_to_open(state);
  if (!path) return std::nullopt;
  auto content = read_utf8_file(*path);
  if (!content) {
    state.vault_status = fmt::format("❌ 读取失败: {}", content.error().message);
    return std::nullopt;
  }
  return *std::move(content);
}

// Writes the reply's "content" to the path the save dialog picks (the reply's "filename", else
// `default_name`, proposed): owner-only, as every file of the vault's secrets. The chosen path, or
// nothing when cancelled or not written (then `write_failed` in the status).
std::optional<std::string> save_reply_content(VaultPageState& state, const json& reply, std::string_view default_name,
                                              std::string_view write_failed) {
  const std::string content = reply_text(reply, "content", "");
  const auto path = chosen_file_to_save(state, reply_text(reply, "filename", default_name));
  if (!path) return std::nullopt;
  if (!base::atomic_write_owner_only(*path, content)) {
    state.vault_status = std::string(write_failed);
    return std::nullopt;
  }
  return path;
}

}  // namespace

void install_vault_dialogs(VaultPageState& state) {
  state.save_dialog = [](const std::string& name) { return platform::pick_save_file(name); };
  state.open_dialog = [] { return platform::pick_open_file(); };
}

void load_vault_list(const AgentClient& client, VaultPageState& state) {
  auto reply = api_get_json(client, "/api/vault");
  if (!reply) {
    state.vault_list.reset();
    state.vault_load_error = reply.error().message;
    return;
  }
  state.vault_list = *std::move(reply);
  state.vault_load_error.clear();
  state.vault_values.clear();
}

void load_vault_list_when_needed(const AgentClient& client, VaultPageState& state) {
  if (!state.vault_reload_requested && state.vault_list) return;
  state.vault_reload_requested = false;
  load_vault_list(client, state);
}

Result<std::optional<std::string>> fetch_vault_value(const AgentClient& client, std::string_view id) {
  auto reply = api_get_json(client, "/api/vault/value?id=" + http::percent_encode_component(id));
  if (!reply) return std::unexpected(reply.error());
  if (reply->is_object())
    if (const auto it = reply->find("value"); it != reply->end() && it->is_string())
      return std::optional<std::string>(it->get<std::string>());
  return std::optional<std::string>();
}

void delete_vault_entry(const AgentClient& client, VaultPageState& state, const std::string& id) {
  (void)api_post_json(client, "/api/vault/delete", json{{"id", id}});
  state.vault_reload_requested = true;
}

void set_vault_ai_usable(const AgentClient& client, VaultPageState& state, const std::string& id, bool usable) {
  (void)api_post_json(client, "/api/vault/ai_usable", json{{"id", id}, {"usable", usable}});
  state.vault_reload_requested = true;
}

void save_vault_text_field(const AgentClient& client, VaultPageState& state, VaultTextField field,
                           const std::string& id, const std::string& text) {
  struct Route {
    const char* path;
    const char* member;
    const char* saved;
  };
  static constexpr Route kRoutes[] = {{"/api/vault/username", "username", "✅ 用户名已保存"},
                                      {"/api/vault/category", "category", "✅ 分类已保存"},
                                      {"/api/vault/note", "note", "✅ 备注已保存"}};
  const Route& route = kRoutes[static_cast<int>(field)];
  auto reply = api_post_json(client, route.path, json{{"id", id}, {route.member, text}});
  if (!reply) {
    state.vault_status = failed(reply.error().message);
    return;
  }
  state.vault_status = route.saved;
  state.vault_reload_requested = true;
}

void back_up_vault(const AgentClient& client, VaultPageState& state) {
  auto reply = api_post_json(client, "/api/vault/backup", json::object());
  if (!reply) {
    state.vault_status = failed(reply.error().message);
    return;
  }
  const auto path = save_reply_content(state, *reply, "vault-backup.json", "❌ 备份写入失败");
  if (!path) return;
  state.vault_status = fmt::format("✅ 已备份到 {}", *path);
}

void restore_vault_from_file(const AgentClient& client, VaultPageState& state, VaultRestoreMode mode) {
  const auto content = read_chosen_file(state);
  if (!content) return;
  const bool merge = mode == VaultRestoreMode::Merge;
  auto reply = api_post_json(client, "/api/vault/restore", json{{"content", *content}, {"mode", merge ? "merge" : "restore"}});
  if (!reply) {
    state.vault_status = failed(reply.error().message);
    return;
  }
  const std::uint64_t count = reply_count(*reply, "count");
  state.vault_status = merge ? fmt::format("✅ 合并完成：新并入 {} 条", count) : fmt::format("✅ 已还原 {} 条", count);
}

void export_vault_with_password(const AgentClient& client, VaultPageState& state, bool english) {
  if (base::count_code_points(state.vault_export_password) < 8) {
    state.vault_status =
        failed(localized_text(english, "agent-Vault-render-export-password-must-be-at-least8-characters"));
    return;
  }
  if (state.vault_export_password != state.vault_export_confirm) {
    state.vault_status = failed(localized_text(english, "agent-Vault-render-the-two-passwords-do-not-match"));
    return;
  }
  auto reply = api_post_json(client, "/api/vault/export_password", json{{"password", state.vault_export_password}});
  if (!reply) {
    state.vault_status = failed(reply.error().message);
    return;
  }
  const auto path = save_reply_content(state, *reply, "vault-export.json", "❌ 导出写入失败");
  if (!path) return;
  state.vault_status = fmt::format("✅ 已导出到 {}", *path);
  state.vault_export_password.clear();
  state.vault_export_confirm.clear();
}

void import_vault_with_password(const AgentClient& client, VaultPageState& state) {
  const auto content = read_chosen_file(state);
  if (!content) return;
  auto reply = api_post_json(client, "/api/vault/import_password",
                             json{{"content", *content}, {"password", state.vault_import_password}});
  if (!reply) {
    state.vault_status = failed(reply.error().message);
    return;
  }
  state.vault_status = fmt::format("✅ 已导入 {} 条", reply_count(*reply, "added"));
  state.vault_import_password.clear();
}

std::uint64_t generator_length(std::string_view text) {
  return base::parse_unsigned_decimal(base::trim_unicode_space(text)).value_or(0);
}

std::optional<std::string> generate_vault_password(const AgentClient& client, VaultPageState& state, bool english) {
  const json body{{"length", generator_length(state.gen_length)},
                  {"uppercase", state.gen_uppercase},
                  {"lowercase", state.gen_lowercase},
                  {"digits", state.gen_digits},
                  {"symbols", state.gen_symbols},
                  {"exclude_ambiguous", state.gen_exclude_ambiguous},
                  {"purpose", ""}};
  auto reply = api_post_json(client, "/api/vault/generate", body);
  if (!reply) {
    state.vault_status = failed(reply.error().message);
    return std::nullopt;
  }
  const std::string value = reply_text(*reply, "value", "");
  if (value.empty()) {
    state.vault_status = reply_text(*reply, "error", "生成失败");
    return std::nullopt;
  }
  state.form_password = value;
  state.form_generated = true;
  state.vault_status = localized_text(english, "agent-Vault-render-generated-unsaved-copied-to-clipboard-press-save-to-store");
  return value;
}

void save_new_vault_secret(const AgentClient& client, VaultPageState& state, bool english) {
  const std::string password = base::trimmed_unicode_space(state.form_password);
  if (password.empty()) {
    state.vault_status = localized_text(english, "agent-Vault-render-password-must-not-be-empty");
    return;
  }
  std::string category = base::trimmed_unicode_space(state.form_category);
  if (category.empty() && state.form_generated) category = "AI 生成";
  const json body{{"username", base::trimmed_unicode_space(state.form_username)},
                  {"password", password},
                  {"note", base::trimmed_unicode_space(state.form_note)},
                  {"category", category},
                  {"kind", state.form_generated ? "generated" : "manual"}};
  auto reply = api_post_json(client, "/api/vault/add", body);
  if (!reply) {
    state.vault_status = failed(reply.error().message);
    return;
  }
  const std::string id = reply_text(*reply, "id", "");
  const bool created = reply->is_object() && reply->value("created", json()).is_boolean() && (*reply)["created"].get<bool>();
  if (!created) {
    state.vault_status = fmt::format("该值已存在（{}）——同值不允许有两条，用户名/备注已补写", id);
    return;
  }
  state.vault_status = fmt::format("✅ 已存入保险箱（{}）", id);
  state.form_password.clear();
  state.form_username.clear();
  state.form_note.clear();
  state.form_category.clear();
  state.form_generated = false;
}

}  // namespace zelt::panel
