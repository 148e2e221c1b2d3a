#include "agent/panel/pages/vault/vault_page.hpp"

#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/panel/app/panel_app.hpp"
#include "agent/panel/pages/vault/vault_requests.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "agent/panel/ui/text_input.hpp"
#include "agent/panel/ui/widgets.hpp"

namespace zelt::panel {

using nlohmann::json;

namespace {

constexpr ui::Rgb kLoadError{255, 0, 0};

// What a press inside the list asks for; carried out after the list (a later press in the same
// frame replaces an earlier one).
struct RowAction {
  enum Kind { None, CopyValue, Show, Hide, Delete, SaveUsername, SaveCategory, SaveNote, SetAiUsable } kind = None;
  std::string id;
  std::string text;
  bool flag = false;
};

void run_row_action(PanelApp& app, const RowAction& action) {
  VaultPageState& vault = app.vault;
  switch (action.kind) {
    case RowAction::None:
      return;
    case RowAction::CopyValue:
      // Errors are dropped: nothing is copied and nothing shown.
      if (auto value = fetch_vault_value(app.client, action.id); value && *value) ui::copy_to_clipboard(**value);
      return;
    case RowAction::Show:
      vault.vault_shown.insert(action.id);
      if (auto value = fetch_vault_value(app.client, action.id); value && *value) vault.vault_values[action.id] = **value;
      return;
    case RowAction::Hide:
      vault.vault_shown.erase(action.id);
      vault.vault_values.erase(action.id);
      return;
    case RowAction::Delete:
      delete_vault_entry(app.client, vault, action.id);
      return;
    case RowAction::SaveUsername:
      save_vault_text_field(app.client, vault, VaultTextField::Username, action.id, action.text);
      return;
    case RowAction::SaveCategory:
      save_vault_text_field(app.client, vault, VaultTextField::Category, action.id, action.text);
      return;
    case RowAction::SaveNote:
      save_vault_text_field(app.client, vault, VaultTextField::Note, action.id, action.text);
      return;
    case RowAction::SetAiUsable:
      set_vault_ai_usable(app.client, vault, action.id, action.flag);
      return;
  }
}

std::string row_id(std::string_view what, std::size_t index) { return fmt::format("vault_{}_{}", what, index); }

void draw_entry_header(bool english, VaultPageState& vault, const VaultEntryView& entry, std::size_t index,
                       RowAction& action) {
  const std::string reference = vault_reference_text(entry.id);
  ui::monospace_label(reference);
  ui::wrap_same_line(120);
  if (ui::small_button(localized_text(english, "agent-Vault-render-copy-ref"), row_id("copy_ref", index)))
    ui::copy_to_clipboard(reference);
  ui::wrap_same_line(120);
  if (ui::small_button(localized_text(english, "agent-Vault-render-copy-value"), row_id("copy_value", index)))
    action = {RowAction::CopyValue, entry.id, {}, false};
  const bool shown = vault.vault_shown.contains(entry.id);
  ui::wrap_same_line(40);
  if (ui::small_button(shown ? "🙈" : "👁", row_id("show", index)))
    action = {shown ? RowAction::Hide : RowAction::Show, entry.id, {}, false};
  ui::tooltip(localized_text(english, "agent-Vault-render-show-hide-plaintext"));
  if (shown)
    if (const auto it = vault.vault_values.find(entry.id); it != vault.vault_values.end()) {
      ui::wrap_same_line(160);
      ui::monospace_label(it->second);
    }
  const bool pending = vault.vault_pending_delete == entry.id;
  ui::wrap_same_line(120);
  if (ui::small_button(localized_text(english, pending ? "agent-Vault-render-confirm-delete" : "agent-Vault-render-delete"),
                       row_id("delete", index))) {
    if (pending) {
      vault.vault_pending_delete.reset();
      action = {RowAction::Delete, entry.id, {}, false};
    } else {
      vault.vault_pending_delete = entry.id;
    }
  }
  if (pending) {
    ui::wrap_same_line(80);
    if (ui::small_button(localized_text(english, "agent-Vault-render-cancel"), row_id("cancel", index)))
      vault.vault_pending_delete.reset();
  }
  const std::string usage =
      entry.hit_count == 0 ? localized_text(english, "agent-Vault-render-never-used")
                           : fmt::format("{} {}", localized_text(english, "agent-Vault-render-used"),
                                         vault_age_text(entry.last_hit_at, english));
  ui::wrap_same_line(200);
  ui::hint(fmt::format("{} · {} · {} · {}", vault_kind_label(entry.kind, english), entry.source,
                       vault_date_text(entry.created_at), usage));
}

void draw_entry_editors(bool english, VaultEntryDraft& draft, const VaultEntryView& entry, std::size_t index,
                        RowAction& action) {
  // Username.
  ui::label(localized_text(english, "agent-Vault-render-username"));
  ui::same_line();
  ui::labeled_text_field(row_id("username", index), "", draft.username, false, 160);
  ui::same_line();
  ui::begin_disabled(draft.username == entry.username);
  if (ui::small_button(localized_text(english, "agent-Vault-render-save"), row_id("save_username", index)))
    action = {RowAction::SaveUsername, entry.id, draft.username, false};
  ui::end_disabled();
  ui::same_line();
  if (ui::small_button(localized_text(english, "agent-Vault-render-copy-username"), row_id("copy_username", index)))
    ui::copy_to_clipboard(draft.username);

  // Category and the AI-use flag.
  ui::label(localized_text(english, "agent-Vault-render-category"));
  ui::same_line();
  ui::hinted_text_field(row_id("category", index), localized_text(english, "agent-Vault-render-uncategorized"),
                        draft.category, 140);
  ui::same_line();
  ui::begin_disabled(draft.category == entry.category);
  if (ui::small_button(localized_text(english, "agent-Vault-render-save"), row_id("save_category", index)))
    action = {RowAction::SaveCategory, entry.id, draft.category, false};
  ui::end_disabled();
  ui::same_line();
  bool usable = entry.ai_usable;  // a copy: the list's value shows until the reload brings the agent's
  if (ui::checkbox(localized_text(english, "agent-Vault-render-a-i-use"), usable, row_id("ai_usable", index)))
    action = {RowAction::SetAiUsable, entry.id, {}, usable};
  ui::tooltip(localized_text(english, "agent-Vault-render-allow-a-i-use-secret-reference-hint"));

  // Note.
  ui::label(localized_text(english, "agent-Vault-render-note"));
  ui::same_line();
  ui::labeled_text_field(row_id("note", index), "", draft.note, false, 300);
  ui::same_line();
  ui::begin_disabled(draft.note == entry.note);
  if (ui::small_button(localized_text(english, "agent-Vault-render-save"), row_id("save_note", index)))
    action = {RowAction::SaveNote, entry.id, draft.note, false};
  ui::end_disabled();
}

void chip(const std::string& text, VaultFilter& filter, const VaultFilter& value, const std::string& id,
          bool first = false) {
  if (!first) ui::wrap_same_line(60);
  if (ui::selectable(text, filter == value, id)) filter = value;
}

}  // namespace

void draw_vault_reload_row(bool english, bool& reload) {
  if (ui::button(localized_text(english, "agent-Vault-render-reload"), "vault_reload")) reload = true;
  ui::same_line();
  ui::hint(localized_text(english, "agent-Vault-render-loaded-on-demand-on-entry-after-a-change-on"));
}

void draw_vault_filter_chips(bool english, VaultFilter& filter, const VaultCategorySummary& summary,
                             std::string_view id_prefix) {
  const std::string prefix(id_prefix);
  chip(fmt::format("{} ({})", localized_text(english, "agent-Vault-render-all"), summary.total), filter, VaultFilterAll{},
       prefix + "chip_all", true);
  chip(fmt::format("🤖 {} ({})", localized_text(english, "agent-Vault-render-a-i"), summary.ai_usable_count), filter,
       VaultFilterAiUsable{}, prefix + "chip_ai");
  chip(fmt::format("{} ({})", localized_text(english, "agent-Vault-render-uncategorized"), summary.uncategorized_count),
       filter, VaultFilterUncategorized{}, prefix + "chip_uncategorized");
  for (std::size_t i = 0; i < summary.categories.size(); ++i) {
    const auto& [name, count] = summary.categories[i];
    chip(fmt::format("{} ({})", name, count), filter, VaultFilterCategory{name}, fmt::format("{}chip_{}", prefix, i));
  }
}

void draw_vault_entries(const std::vector<json>& entries, bool english, PanelApp& app) {
  VaultPageState& vault = app.vault;
  RowAction action;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const VaultEntryView entry = read_vault_entry(entries[i]);
    draw_entry_header(english, vault, entry, i, action);
    auto found = vault.vault_drafts.find(entry.id);
    VaultEntryDraft draft = found != vault.vault_drafts.end()
                                ? std::move(found->second)
                                : new_vault_entry_draft(entry.username, entry.category, entry.note);
    draw_entry_editors(english, draft, entry, i, action);
    vault.vault_drafts[entry.id] = std::move(draft);
    ui::separator();
  }
  run_row_action(app, action);
}

void draw_vault_list(PanelApp& app) {
  const bool english = app.is_english;
  VaultPageState& vault = app.vault;
  load_vault_list_when_needed(app.client, vault);
  if (!vault.vault_list) {
    ui::colored_label(kLoadError, fmt::format("加载失败：{}（可点上方「刷新」重试）", vault.vault_load_error));
    return;
  }
  draw_vault_filtered_list(english, vault_reply_entries(*vault.vault_list), vault.vault_filter, "vault_",
                           [&](const std::vector<json>& kept) { draw_vault_entries(kept, english, app); });
}

void draw_vault_filtered_list(bool english, const std::vector<json>& entries, VaultFilter& filter,
                              std::string_view id_prefix, const std::function<void(const std::vector<json>&)>& rows) {
  if (entries.empty()) {
    ui::label(localized_text(english, "agent-Vault-render-empty-generated-or-detected-secrets-will-appear-here"));
    return;
  }
  const VaultCategorySummary summary = vault_category_summary(entries);
  settle_vault_filter(filter, summary);
  draw_vault_filter_chips(english, filter, summary, id_prefix);
  const std::vector<json> kept = vault_filtered_entries(filter, entries);
  if (kept.empty()) {
    ui::label(localized_text(english, "agent-Vault-render-no-entries-in-this-category"));
    return;
  }
  ui::begin_scroll_area(std::string(id_prefix) + "entries", ui::available_height());
  rows(kept);
  ui::end_scroll_area();
}

void draw_vault_page(PanelApp& app) {
  const bool english = app.is_english;
  ui::heading(localized_text(english, "agent-Vault-render-vault"));
  ui::label(localized_text(english, "agent-Vault-render-secrets-stored-locally"));
  draw_vault_reload_row(english, app.vault.vault_reload_requested);
  ui::separator();
  if (ui::collapsing_section(localized_text(english, "agent-Vault-render-backup-restore"), "vault_backup_section"))
    draw_vault_backup_section(english, app);
  if (ui::collapsing_section(localized_text(english, "agent-Vault-render-generate-password"), "vault_generator_section"))
    draw_password_generator(english, app);
  draw_vault_new_secret_form(english, app);
  draw_vault_list(app);
}

}  // namespace zelt::panel
