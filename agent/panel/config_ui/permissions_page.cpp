#include "agent/panel/config_ui/permissions_page.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/panel/app/page_host.hpp"
#include "agent/panel/config_ui/fields.hpp"
#include "agent/panel/config_ui/json_cfg.hpp"
#include "agent/panel/schema_form/schema_form.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "agent/panel/ui/text_input.hpp"
#include "agent/panel/ui/widgets.hpp"
#include "base/platform/file_dialog.hpp"
#include "base/utf8.hpp"

namespace zelt::panel {

using nlohmann::json;

namespace {

// A folder member's row: it writes only when the user changed the text, so a member that is absent
// or of another kind stays so while the page is only shown.
void folder_row(json& doc, std::string_view key, std::string_view label) {
  ui::label(label);
  ui::same_line();
  const std::string start = json_text_or(doc, key);
  std::string text = start;
  ui::labeled_text_field(key, {}, text);
  if (text == start) return;
  const std::string_view trimmed = base::trim_unicode_space(text);
  doc[std::string(key)] = trimmed.empty() ? json(nullptr) : json(std::string(trimmed));
}

void add_unless_listed(std::vector<std::string>& folders, const std::string& folder) {
  if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
}

void authorized_folders(bool en, json& doc, PermissionsPageState& s) {
  std::vector<std::string> folders;
  if (const json* stored = reply_member(doc, "authorized_roots"); stored != nullptr && stored->is_array())
    for (const json& item : *stored)
      if (item.is_string()) folders.push_back(item.get<std::string>());

  std::optional<std::size_t> pending_removal;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    ui::monospace_label(folders[i]);
    ui::same_line();
    if (ui::small_button(localized_text(en, "agent-config-perm-revoke"), fmt::format("revoke_{}", i))) pending_removal = i;
  }
  if (pending_removal) folders.erase(folders.begin() + static_cast<std::ptrdiff_t>(*pending_removal));

  if (ui::button(localized_text(en, "agent-config-perm-add-authorized"), "add_authorized") && s.pick_folder) {
    // A picker that cannot be shown, or a cancelled one, adds nothing and says nothing.
    if (auto chosen = s.pick_folder(); chosen && *chosen) add_unless_listed(folders, **chosen);
  }
  ui::same_line();
  if (ui::button(localized_text(en, "agent-config-perm-set-active-default"), "set_active_default")) {
    const std::string root = json_text_or(doc, "project_root");
    if (!root.empty()) {
      doc["default_workspace"] = root;
      add_unless_listed(folders, root);
    }
  }
  doc["authorized_roots"] = folders;
}

}  // namespace

void install_permissions_services(PermissionsPageState& state) {
  state.pick_folder = [] { return platform::pick_folder(); };
}

void draw_permissions_page(ConfigPageContext& c, PermissionsPageState& s) {
  const bool en = c.is_english;
  json& doc = c.config_doc;
  if (!doc.is_object()) doc = json::object();
  ui::heading(localized_text(en, "agent-config-perm-title"));
  ui::hint(localized_text(en, "agent-config-perm-hint"));
  render_schema_group(doc, "permissions");
  ui::spaced_separator();
  render_schema_group(doc, "automation_hook");
  ui::spaced_separator();
  render_schema_group(doc, "secret_guard");
  if (ui::button(localized_text(en, "agent-config-perm-full"), "preset_full")) doc = apply_permission_preset(doc, "full");
  ui::same_line();
  if (ui::button(localized_text(en, "agent-config-perm-readonly"), "preset_readonly"))
    doc = apply_permission_preset(doc, "readonly");
  ui::spaced_separator();
  render_schema_group(doc, "auth");
  ui::spaced_separator();
  ui::heading(localized_text(en, "agent-config-perm-workspace"));
  ui::hint(localized_text(en, "agent-config-perm-workspace-hint"));
  folder_row(doc, "default_workspace", localized_text(en, "agent-config-perm-default-dir"));
  folder_row(doc, "project_root", localized_text(en, "agent-config-perm-active-root"));
  ui::heading(localized_text(en, "agent-config-perm-authorized-dirs"));
  authorized_folders(en, doc, s);
  ui::vertical_space(8);
  config_save_reload_bar(en, doc, c.config_status, c.client);
}

}  // namespace zelt::panel
