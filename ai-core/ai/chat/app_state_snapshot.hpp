// The IDE's application state as it pushes it in its `state.push` frames: the open editor tabs
// and the switches of its window. The agent checks no value; it keeps, stores and shows them as
// received. The tools find a tab by its place in `tabs`, never by its `index`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record/record.hpp"

namespace zelt::chat {

// One open editor tab.
struct TabSnapshot {
  std::uint64_t index = 0;  // the tab's number as the IDE reports it
  std::string label;
  std::optional<std::string> path;  // absent for a document without a file yet
  bool dirty = false;
  std::string kind;       // the IDE's own words
  std::string encoding;
  std::string view_mode;
  bool editable = false;
  std::optional<std::string> notebook_summary;  // notebook tabs only
  bool operator==(const TabSnapshot&) const = default;
};

constexpr auto record_fields(record::of<TabSnapshot>) {
  using T = TabSnapshot;
  return record::describe<T>(
      "TabSnapshot", record::field("index", &T::index), record::field("label", &T::label),
      record::field("path", &T::path), record::field("dirty", &T::dirty), record::field("kind", &T::kind),
      record::field("encoding", &T::encoding), record::field("view_mode", &T::view_mode),
      record::field("editable", &T::editable),
      record::field("notebook_summary", &T::notebook_summary, record::skip_if_none));
}
ZELT_RECORD_CODEC_DECLARE(TabSnapshot);

struct AppStateSnapshot {
  std::uint64_t active_tab = 0;  // place of the active tab in `tabs`
  std::uint64_t tab_count = 0;
  std::vector<TabSnapshot> tabs;
  std::optional<std::string> project_root;
  std::vector<std::string> open_project_roots;
  bool word_wrap = false;
  bool show_console = false;
  bool show_database = false;
  bool show_ai_panel = true;  // the panel shows until the IDE says otherwise
  std::vector<std::string> recent_files;
  std::vector<std::string> capabilities;
  std::optional<std::string> active_notebook_summary;
  bool has_agent_md = false;
  bool operator==(const AppStateSnapshot&) const = default;
};

constexpr auto record_fields(record::of<AppStateSnapshot>) {
  using S = AppStateSnapshot;
  return record::describe<S>(
      "AppStateSnapshot", record::field("active_tab", &S::active_tab), record::field("tab_count", &S::tab_count),
      record::field("tabs", &S::tabs), record::field("project_root", &S::project_root),
      record::field("open_project_roots", &S::open_project_roots, record::default_value),
      record::field("word_wrap", &S::word_wrap),
      record::field("show_console", &S::show_console), record::field("show_database", &S::show_database),
      record::field("show_ai_panel", &S::show_ai_panel), record::field("recent_files", &S::recent_files),
      record::field("capabilities", &S::capabilities),
      record::field("active_notebook_summary", &S::active_notebook_summary, record::skip_if_none),
      record::field("has_agent_md", &S::has_agent_md));
}
ZELT_RECORD_CODEC_DECLARE(AppStateSnapshot);

// The snapshot's indented JSON text (two blanks a level, keys in member order); "{}" when it
// cannot be written.
std::string app_state_text(const AppStateSnapshot& snapshot);

}  // namespace zelt::chat
