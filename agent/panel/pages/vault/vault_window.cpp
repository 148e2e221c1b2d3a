#include "agent/panel/pages/vault/vault_window.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/panel/app/panel_app.hpp"
#include "agent/panel/pages/vault/vault_page.hpp"
#include "agent/panel/pages/vault/vault_requests.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "agent/panel/ui/widgets.hpp"
#include "base/overloaded.hpp"

namespace zelt::panel {

using nlohmann::json;

namespace {

constexpr ui::Rgb kLoadError{255, 0, 0};

std::string row_id(std::string_view what, std::size_t index) { return fmt::format("vault_window_{}_{}", what, index); }

}  // namespace

void request_vault_window(PanelApp& app) {
  {
    std::lock_guard lock(app.vault.window->mu);
    app.vault.window->state.window_open = true;
    app.vault.window->state.window_status.clear();
  }
  app.vault.vault_reload_requested = true;
  app.chat_notice = localized_text(app.is_english, "agent-Window-host-vault-window-opened");
}

void sync_vault_window(PanelApp& app) {
  VaultPageState& vault = app.vault;
  std::vector<VaultWindowAction> actions;
  {
    std::lock_guard lock(vault.window->mu);
    VaultWindowState& state = vault.window->state;
    state.window_entries = vault.vault_list ? vault_reply_entries(*vault.vault_list) : std::vector<json>{};
    state.window_load_error = vault.vault_load_error;
    state.window_values = vault.vault_values;
    actions = std::move(state.window_actions);
    state.window_actions.clear();
  }
  for (const VaultWindowAction& action : actions) {
    std::visit(base::Overloaded{
                   [&](const VaultWindowReload&) { vault.vault_reload_requested = true; },
                   [&](const VaultWindowHide& hide) {
                     vault.vault_values.erase(hide.id);
                     vault.vault_shown.erase(hide.id);
                   },
                   [&](const auto& fetch) {  // CopyValue and Reveal alike
                     auto value = fetch_vault_value(app.client, fetch.id);
                     if (!value) {
                       std::lock_guard lock(vault.window->mu);
                       vault.window->state.window_status = fmt::format("❌ {}", value.error().message);
                       return;
                     }
                     if (!*value) return;
                     ui::copy_to_clipboard(**value);
                     vault.vault_values[fetch.id] = **value;
                     vault.vault_shown.insert(fetch.id);
                   }},
               action);
  }
}

void finish_vault_window_frame(PanelApp& app) {
  bool closed = false;
  bool pinned = false;
  {
    std::lock_guard lock(app.vault.window->mu);
    VaultWindowState& state = app.vault.window->state;
    if (state.window_close_requested) {
      state.window_close_requested = false;
      state.window_open = false;
      closed = true;
    }
    pinned = state.window_pinned;
  }
  if (closed) app.chat_notice = localized_text(app.is_english, "agent-Window-host-vault-window-closed");
  if (pinned != app.settings.vault_window_pinned) {
    app.settings.vault_window_pinned = pinned;
    if (auto saved = save_panel_settings(app.settings); !saved)
      app.chat_notice = fmt::format("❌ 保存置顶设置失败: {}", saved.error().message);
  }
}

void draw_vault_window_toolbar(bool english, bool& pinned, std::vector<VaultWindowAction>& actions) {
  ui::checkbox(localized_text(english, "agent-Vault-window-always-on-top"), pinned, "vault_window_pinned");
  ui::wrap_same_line(80);
  if (ui::button(localized_text(english, "agent-Vault-window-reload"), "vault_window_reload"))
    actions.push_back(VaultWindowReload{});
  ui::wrap_same_line(200);
  ui::hint(localized_text(english, "agent-Vault-window-read-copy-only-edit-in-the-main-window-s"));
}

void draw_vault_window_entries(bool english, const std::vector<json>& entries, VaultWindowState& state) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const VaultEntryView entry = read_vault_entry(entries[i]);
    const std::string reference = vault_reference_text(entry.id);
    ui::monospace_label(reference);
    ui::wrap_same_line(120);
    if (ui::small_button(localized_text(english, "agent-Vault-render-copy-ref"), row_id("copy_ref", i))) {
      ui::copy_to_clipboard(reference);
      state.window_status = fmt::format("✅ {}", localized_text(english, "agent-Vault-window-copied-to-clipboard"));
    }
    ui::wrap_same_line(120);
    if (ui::small_button(localized_text(english, "agent-Vault-render-copy-value"), row_id("copy_value", i)))
      state.window_actions.push_back(VaultWindowCopyValue{entry.id});
    const bool shown = state.window_shown.contains(entry.id);
    ui::wrap_same_line(40);
    if (ui::small_button(shown ? "🙈" : "👁", row_id("show", i))) {
      if (shown) {
        state.window_shown.erase(entry.id);
        state.window_values.erase(entry.id);
        state.window_actions.push_back(VaultWindowHide{entry.id});
      } else {
        state.window_shown.insert(entry.id);
        state.window_actions.push_back(VaultWindowReveal{entry.id});
      }
    }
    ui::tooltip(localized_text(english, "agent-Vault-render-show-hide-plaintext"));
    if (state.window_shown.contains(entry.id)) {
      ui::wrap_same_line(160);
      if (const auto it = state.window_values.find(entry.id); it != state.window_values.end())
        ui::monospace_label(it->second);
      else
        ui::weak_label(localized_text(english, "agent-Vault-window-loading"));
    }
    std::string info = fmt::format("{} · {}", vault_kind_label(entry.kind, english), vault_date_text(entry.created_at));
    if (!entry.category.empty()) info += fmt::format(" · {}", entry.category);
    ui::hint(info);
    ui::separator();
  }
}

void draw_vault_window_body(bool english, VaultWindowState& state) {
  draw_vault_window_toolbar(english, state.window_pinned, state.window_actions);
  if (!state.window_status.empty()) ui::label(state.window_status);
  ui::separator();
  if (!state.window_load_error.empty()) {
    ui::colored_label(kLoadError, fmt::format("加载失败：{}", state.window_load_error));
    return;
  }
  // A copy: the rows may change the state they are drawn from.
  const std::vector<json> entries = state.window_entries;
  draw_vault_filtered_list(english, entries, state.window_filter, "vault_window_",
                           [&](const std::vector<json>& kept) { draw_vault_window_entries(english, kept, state); });
}

std::pair<int, int> vault_window_position(std::optional<std::pair<int, int>> monitor_size) {
  if (!monitor_size || monitor_size->first <= 0 || monitor_size->second <= 0) return {120, 120};
  return {std::max(0, (monitor_size->first - kVaultWindowWidth) / 2),
          std::max(0, (monitor_size->second - kVaultWindowHeight) / 2)};
}

}  // namespace zelt::panel
