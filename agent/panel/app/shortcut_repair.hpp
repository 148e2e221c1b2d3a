// Shortcut repair: after an install into a versioned install layout, or an update into a version
// folder, the user's desktop entries may still start an old version's program. At each start the
// panel decides from where its own program lies which of two repairs applies and runs it on a
// detached thread; a marker file makes each run once (per installed version, or per version
// folder). Only the user's own entries are read and rewritten, each by an atomic write; a program
// path reaches `Exec=` only through the Desktop Entry quoting. Warnings go to the log target
// `update.shortcut`.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::panel {

struct ShortcutPlaces {
  std::filesystem::path executable;               // the running program
  std::vector<std::filesystem::path> folders;     // searched, with their subfolders, for *.desktop
  std::string icon_png;                           // the icon an entry is given, kept beside the program
};

// The running program, the XDG applications folder and the desktop folder, the panel's icon.
// Nothing (an empty executable) when the running program is unknown.
ShortcutPlaces current_shortcut_places();

// Decides and repairs at once, on the calling thread:
// - install layout (the program's folder inside a folder named exactly "versions" whose parent,
//   the root, holds `pelora-zelt-launcher` and `install.json`): nothing when the root's
//   `.shortcut-repair` holds `version` and the user launcher `pelora-zelt` exists; else the user
//   launcher is copied from the launcher when missing (a failed copy: WARN "copy user launcher: {}"
//   and the launcher is the target), and every entry whose program is the launcher or lies inside
//   the root gets `Exec` the target (its arguments kept), `Path` the root and `Icon` the icon PNG
//   in the root; the marker then holds `version`;
// - version folder (the program's path, lower case, holds "/update/" and "/versions/"): nothing
//   when `.shortcut-repair` beside the program exists; else every entry of another program with
//   this program's file name whose own `versions/<version>` folder is lower than `version` gets
//   `Exec` this program, `Path` its folder and `Icon` the icon PNG beside it; the marker says
//   "done";
// - anything else changes nothing.
// After a repair, `update-desktop-database` on each folder when it is installed (failures ignored).
void repair_shortcuts_in(const ShortcutPlaces& places, std::string_view version);

// `repair_shortcuts_in` of the current places on a detached thread.
void repair_shortcuts(std::string_view version);

}  // namespace zelt::panel
