#include "agent/panel/app/shortcut_repair.hpp"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <thread>

#include "agent/core/autostart.hpp"
#include "agent/core/running_executable.hpp"
#include "agent/core/update/update_worker.hpp"
#include "agent/panel/app/panel_icon.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/path_names.hpp"
#include "base/platform/known_folders.hpp"
#include "base/process.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::panel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarker = ".shortcut-repair";
constexpr std::string_view kLauncher = "pelora-zelt-launcher";
constexpr std::string_view kUserLauncher = "pelora-zelt";
constexpr std::string_view kInstallRecord = "install.json";
constexpr std::string_view kIconName = "zelt-agent-panel.png";

bool regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::optional<std::string> file_text(const fs::path& path) {
  auto bytes = base::read_file_bytes(path);
  if (!bytes || !*bytes) return std::nullopt;
  return std::string(**bytes);
}

// The new lines of one entry: what `retarget` gives for the program of its `Exec=` line, with
// `Path=` and `Icon=` set in the same group. Nothing when the entry stays as it is.
struct Retarget {
  fs::path program;
  fs::path folder;
  fs::path icon;
};

template <typename Decide>
std::optional<std::string> rewritten_entry(std::string_view text, const Decide& decide) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.emplace_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  // Only the entry's main group: from "[Desktop Entry]" to the next group header.
  std::size_t first = lines.size(), last = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == "[Desktop Entry]" && first == lines.size()) first = i;
    else if (first != lines.size() && i > first && lines[i].starts_with('[')) {
      last = i;
      break;
    }
  }
  if (first == lines.size()) return std::nullopt;
  std::optional<Retarget> target;
  std::size_t exec_line = 0;
  std::string rest;
  for (std::size_t i = first + 1; i < last; ++i) {
    if (!lines[i].starts_with("Exec=")) continue;
    const auto exec = core::desktop_exec_program(std::string_view(lines[i]).substr(5));
    if (!exec) return std::nullopt;
    target = decide(fs::path(exec->program));
    exec_line = i;
    rest = exec->rest;
    break;
  }
  if (!target) return std::nullopt;
  lines[exec_line] = "Exec=" + core::desktop_exec_value(target->program, {}) + rest;
  bool has_path = false, has_icon = false;
  for (std::size_t i = first + 1; i < last; ++i) {
    if (lines[i].starts_with("Path=")) {
      lines[i] = "Path=" + core::desktop_entry_string(target->folder.string());
      has_path = true;
    } else if (lines[i].starts_with("Icon=")) {
      lines[i] = "Icon=" + core::desktop_entry_string(target->icon.string());
      has_icon = true;
    }
  }
  std::vector<std::string> added;
  if (!has_path) added.push_back("Path=" + core::desktop_entry_string(target->folder.string()));
  if (!has_icon) added.push_back("Icon=" + core::desktop_entry_string(target->icon.string()));
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(exec_line) + 1, added.begin(), added.end());
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

// Every `*.desktop` file under the folders; unreadable folders are skipped.
template <typename Decide>
void repair_entries(const ShortcutPlaces& places, const Decide& decide) {
  for (const fs::path& folder : places.folders) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->path().extension() != ".desktop" || !regular_file(it->path())) continue;
      const auto text = file_text(it->path());
      if (!text) continue;
      if (const auto rewritten = rewritten_entry(*text, decide))
        if (auto written = base::atomic_write(it->path(), *rewritten); !written)
          ZELT_LOG_WARN("update.shortcut", "rewrite {}: {}", it->path().string(), written.error().message);
    }
  }
  for (const fs::path& folder : places.folders) {
    base::ProcessCommand command;
    command.program = "update-desktop-database";
    command.arguments = {folder.string()};
    base::CaptureOptions options;
    options.timeout = std::chrono::seconds(30);
    (void)base::run_captured(std::move(command), options);
  }
}

// The icon PNG beside the program's folder or in the root, written when it is not there yet.
fs::path kept_icon(const fs::path& folder, const std::string& png) {
  const fs::path icon = folder / std::string(kIconName);
  if (!regular_file(icon) && !png.empty()) (void)base::atomic_write(icon, png);
  return icon;
}

bool inside(const fs::path& path, const fs::path& root) {
  return base::path_starts_with(path.lexically_normal(), root.lexically_normal());
}

void repair_install_layout(const ShortcutPlaces& places, const fs::path& root, std::string_view version) {
  const fs::path marker = root / std::string(kMarker);
  const fs::path launcher = root / std::string(kLauncher);
  const fs::path user_launcher = root / std::string(kUserLauncher);
  if (const auto done = file_text(marker);
      done && base::trim_unicode_space(*done) == version && regular_file(user_launcher))
    return;
  fs::path target = user_launcher;
  if (!regular_file(user_launcher)) {
    std::error_code ec;
    fs::copy_file(launcher, user_launcher, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      ZELT_LOG_WARN("update.shortcut", "copy user launcher: {}", ec.message());
      target = launcher;
    }
  }
  const fs::path icon = kept_icon(root, places.icon_png);
  repair_entries(places, [&](const fs::path& program) -> std::optional<Retarget> {
    if (program != launcher && !inside(program, root)) return std::nullopt;
    return Retarget{target, root, icon};
  });
  (void)base::atomic_write(marker, version);
}

void repair_version_folder(const ShortcutPlaces& places, std::string_view version) {
  const fs::path folder = places.executable.parent_path();
  const fs::path marker = folder / std::string(kMarker);
  if (regular_file(marker)) return;
  const std::string name = base::ascii_lower(places.executable.filename().string());
  const core::VersionTriple current = core::parse_version_triple(version);
  const fs::path icon = kept_icon(folder, places.icon_png);
  repair_entries(places, [&](const fs::path& program) -> std::optional<Retarget> {
    if (program.empty() || program == places.executable || base::ascii_lower(program.filename().string()) != name)
      return std::nullopt;
    // The entry's version: the `versions/<version>` folder its program lies in.
    const fs::path own = program.parent_path();
    if (own.parent_path().filename() != "versions") return std::nullopt;
    if (!(core::parse_version_triple(own.filename().string()) < current)) return std::nullopt;
    return Retarget{places.executable, folder, icon};
  });
  (void)base::atomic_write(marker, "done");
}

}  // namespace

ShortcutPlaces current_shortcut_places() {
  ShortcutPlaces places;
  if (auto running = core::running_executable_path()) places.executable = *running;
  if (const auto local = platform::local_app_data_dir()) places.folders.push_back(*local / "applications");
  // The desktop folder: XDG_DESKTOP_DIR when the environment names it, else ~/Desktop.
  if (const char* desktop = std::getenv("XDG_DESKTOP_DIR"); desktop != nullptr && *desktop != '\0')
    places.folders.emplace_back(desktop);
  else if (const auto home = platform::user_home_dir())
    places.folders.push_back(*home / "Desktop");
  places.icon_png = std::string(panel_icon_png());
  return places;
}

void repair_shortcuts_in(const ShortcutPlaces& places, std::string_view version) {
  if (places.executable.empty()) return;
  const fs::path folder = places.executable.parent_path();
  if (folder.has_parent_path() && folder.parent_path().filename() == "versions") {
    const fs::path root = folder.parent_path().parent_path();
    if (regular_file(root / std::string(kLauncher)) && regular_file(root / std::string(kInstallRecord)))
      return repair_install_layout(places, root, version);
  }
  std::string path = places.executable.string();
  for (char& c : path)
    if (c == '\\') c = '/';
  path = base::ascii_lower(path);
  if (path.find("/update/") == std::string::npos || path.find("/versions/") == std::string::npos) return;
  repair_version_folder(places, version);
}

void repair_shortcuts(std::string_view version) {
  try {
    std::thread([version = std::string(version)] { repair_shortcuts_in(current_shortcut_places(), version); })
        .detach();
  } catch (const std::system_error&) {
    // Without a thread there is no repair this time; the next start tries again.
  }
}

}  // namespace zelt::panel
