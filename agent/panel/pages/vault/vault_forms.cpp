// The Vault page's two sections and the new-secret form (declared in vault_page.hpp).
#include <optional>
#include <string>

#include "agent/panel/app/panel_app.hpp"
#include "agent/panel/pages/vault/vault_page.hpp"
#include "agent/panel/pages/vault/vault_requests.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "agent/panel/ui/text_input.hpp"
#include "agent/panel/ui/widgets.hpp"

namespace zelt::panel {

namespace {

constexpr float kPasswordWidth = 150;

void password_field(std::string_view label_key, bool english, std::string_view salt, std::string& text) {
  ui::wrap_same_line(kPasswordWidth + 80);
  ui::label(localized_text(english, label_key));
  ui::same_line();
  ui::labeled_text_field(salt, "", text, true, kPasswordWidth);
}

}  // namespace

void draw_vault_backup_section(bool english, PanelApp& app) {
  VaultPageState& vault = app.vault;
  ui::hint(localized_text(english, "agent-Vault-render-backups-are-machine-bound-this-machine-only-password-export"));

  // The backup row.
  if (ui::button(localized_text(english, "agent-Vault-render-back-up"), "vault_backup")) back_up_vault(app.client, vault);
  ui::wrap_same_line(100);
  if (ui::button(localized_text(english, "agent-Vault-render-merge"), "vault_merge"))
    restore_vault_from_file(app.client, vault, VaultRestoreMode::Merge);
  ui::wrap_same_line(200);
  if (ui::button(localized_text(english, vault.vault_restore_armed ? "agent-Vault-render-confirm-pre-restore-bak-first"
                                                                    : "agent-Vault-render-restore"),
                 "vault_restore")) {
    if (!vault.vault_restore_armed) {
      vault.vault_restore_armed = true;
    } else {
      vault.vault_restore_armed = false;
      restore_vault_from_file(app.client, vault, VaultRestoreMode::Restore);
    }
  }

  // The transfer row.
  ui::label(localized_text(english, "agent-Vault-render-export-pw"));
  ui::same_line();
  ui::labeled_text_field("vault_export_password", "", vault.vault_export_password, true, kPasswordWidth);
  password_field("agent-Vault-render-confirm", english, "vault_export_confirm", vault.vault_export_confirm);
  ui::wrap_same_line(100);
  if (ui::button(localized_text(english, "agent-Vault-render-export"), "vault_export"))
    export_vault_with_password(app.client, vault, english);
  password_field("agent-Vault-render-import-pw", english, "vault_import_password", vault.vault_import_password);
  ui::wrap_same_line(100);
  if (ui::button(localized_text(english, "agent-Vault-render-import"), "vault_import"))
    import_vault_with_password(app.client, vault);
}

void draw_password_generator(bool english, PanelApp& app) {
  VaultPageState& vault = app.vault;
  ui::label(localized_text(english, "agent-Vault-render-length"));
  ui::same_line();
  ui::labeled_text_field("vault_gen_length", "", vault.gen_length, false, 48);

  struct Option {
    const char* key;
    const char* id;
    bool VaultPageState::*flag;
  };
  static constexpr Option kOptions[] = {
      {"agent-Vault-render-upper", "vault_gen_upper", &VaultPageState::gen_uppercase},
      {"agent-Vault-render-lower", "vault_gen_lower", &VaultPageState::gen_lowercase},
      {"agent-Vault-render-digits", "vault_gen_digits", &VaultPageState::gen_digits},
      {"agent-Vault-render-symbols", "vault_gen_symbols", &VaultPageState::gen_symbols},
      {"agent-Vault-render-no-ambiguous", "vault_gen_no_ambiguous", &VaultPageState::gen_exclude_ambiguous}};
  bool first = true;
  for (const Option& option : kOptions) {
    if (!first) ui::wrap_same_line(120);
    first = false;
    ui::checkbox(localized_text(english, option.key), vault.*option.flag, option.id);
  }

  if (ui::button(localized_text(english, "agent-Vault-render-generate"), "vault_generate"))
    if (const auto value = generate_vault_password(app.client, vault, english)) ui::copy_to_clipboard(*value);
  // The one place of the page where the outcome of its actions is shown.
  if (!vault.vault_status.empty()) ui::label(vault.vault_status);
}

void draw_vault_new_secret_form(bool english, PanelApp& app) {
  VaultPageState& vault = app.vault;
  ui::heading(localized_text(english, "agent-Vault-render-password-draft"));

  ui::label(localized_text(english, "agent-Vault-render-password"));
  ui::same_line();
  if (ui::hinted_text_field("vault_form_password", localized_text(english, "agent-Vault-render-generate-or-type-a-password"),
                            vault.form_password, 220))
    vault.form_generated = false;
  ui::same_line();
  if (ui::button(localized_text(english, "agent-Vault-render-copy"), "vault_form_copy") && !vault.form_password.empty())
    ui::copy_to_clipboard(vault.form_password);

  ui::label(localized_text(english, "agent-Vault-render-username"));
  ui::same_line();
  ui::labeled_text_field("vault_form_username", "", vault.form_username, false, 180);

  ui::label(localized_text(english, "agent-Vault-render-note"));
  ui::same_line();
  ui::labeled_text_field("vault_form_note", "", vault.form_note, false, 260);

  ui::label(localized_text(english, "agent-Vault-render-category"));
  ui::same_line();
  ui::hinted_text_field("vault_form_category",
                        localized_text(english, vault.form_generated ? "agent-Vault-render-a-i-generated"
                                                                     : "agent-Vault-render-uncategorized"),
                        vault.form_category, 140);

  if (ui::button(localized_text(english, "agent-Vault-render-save-to-vault"), "vault_form_save"))
    save_new_vault_secret(app.client, vault, english);
  ui::same_line();
  if (ui::button(localized_text(english, "agent-Vault-render-clear-draft"), "vault_form_clear")) {
    vault.form_password.clear();
    vault.form_username.clear();
    vault.form_note.clear();
    vault.form_category.clear();
    vault.form_generated = false;
  }
}

}  // namespace zelt::panel
