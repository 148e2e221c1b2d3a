#include "agent/panel/pages/files_page.hpp"

#include <string_view>

#include <fmt/format.h>

#include "agent/panel/api/agent_client.hpp"
#include "agent/panel/api/reply_members.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "agent/panel/ui/text_input.hpp"
#include "agent/panel/ui/widgets.hpp"

namespace zelt::panel {

using nlohmann::json;

namespace {

// The listing's area grows with the entries up to this height, then scrolls.
constexpr float kListingMaxHeight = 320.0f;
constexpr int kEditorRows = 12;

void open_file(const AgentClient& client, bool english, FilesPageState& state, const std::string& path) {
  auto text = api_read_file(client, path);
  if (!text) {
    state.files_status = text.error().message;
    return;
  }
  state.files_content = *std::move(text);
  state.files_status = localized_text(english, "agent-config-pages-loaded");
}

void draw_file_listing(const AgentClient& client, bool english, FilesPageState& state) {
  if (!state.files_folder.empty() && ui::selectable("📁 ..", false, "files_parent")) {
    // The parent the agent names for the folder; none (the top) lists the agent's default folder.
    if (auto listing = api_list_files(client, state.files_folder))
      state.files_folder = reply_text(*listing, "parent").value_or("");
    reload_file_listing(client, state);
  }
  // A copy: a click that lists anew leaves the rows still to be drawn in this frame alone.
  const std::vector<json> entries = state.files_entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const json& entry = entries[i];
    const std::string name = reply_text(entry, "name").value_or("");
    std::string path = reply_text(entry, "path").value_or("");
    const bool folder = reply_flag(entry, "is_dir");
    if (!ui::selectable(fmt::format("{} {}", folder ? "📁" : "📄", name), false, fmt::format("files_entry_{}", i)))
      continue;
    if (folder) {
      state.files_folder = std::move(path);
      reload_file_listing(client, state);
    } else {
      state.files_path = path;
      open_file(client, english, state, path);
    }
  }
}

}  // namespace

void reload_file_listing(const AgentClient& client, FilesPageState& state) {
  auto listing = api_list_files(client, state.files_folder);
  if (!listing) {
    state.files_status = listing.error().message;
    return;
  }
  // A reply that is not a listing (an error object) counts as one without path and entries.
  state.files_folder = reply_text(*listing, "path").value_or("");
  state.files_entries = reply_array(*listing, "entries");
}

void draw_files_page(const AgentClient& client, bool english, FilesPageState& state) {
  if (ui::button(localized_text(english, "agent-config-pages-browse-project"), "files_browse"))
    reload_file_listing(client, state);
  ui::same_line();
  ui::label(state.files_folder);
  if (!state.files_entries.empty()) {
    ui::begin_scroll_area("files_listing", kListingMaxHeight);
    draw_file_listing(client, english, state);
    ui::end_scroll_area();
  }
  ui::separator();
  ui::label(localized_text(english, "agent-config-pages-path"));
  ui::same_line();
  ui::labeled_text_field("file_path", "", state.files_path, false, -120.0f);
  ui::same_line();
  if (ui::button(localized_text(english, "agent-config-pages-open"), "files_open"))
    open_file(client, english, state, state.files_path);
  ui::multiline_text_field("file_content", state.files_content, kEditorRows);
  if (ui::button(localized_text(english, "agent-config-pages-save-file"), "files_save")) {
    auto saved = api_write_file(client, state.files_path, state.files_content);
    state.files_status = saved ? localized_text(english, "agent-config-pages-saved") : saved.error().message;
  }
  if (!state.files_status.empty()) ui::label(state.files_status);
}

}  // namespace zelt::panel
