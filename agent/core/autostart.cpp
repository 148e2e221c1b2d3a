#include "agent/core/autostart.hpp"

#include <system_error>

#include "agent/core/serve_control.hpp"
#include "base/atomic_write.hpp"
#include "base/platform/known_folders.hpp"
#include "log/log.hpp"

namespace zelt::core {

namespace fs = std::filesystem;

namespace {

// One argument of an Exec line: quoted when it holds a reserved character.
std::string exec_argument(std::string_view argument) {
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string out;
  const bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
  if (quote) out += '"';
  for (const char c : argument) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

// The string escape of a desktop entry value, applied after the quoting.
std::string escape_value(std::string_view value) {
  std::string out;
  for (const char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::optional<fs::path> autostart_entry_path() {
  const auto config = platform::roaming_app_data_dir();
  if (!config) return std::nullopt;
  return *config / "autostart" / "zelt-agent.desktop";
}

bool query_autostart() {
  const auto path = autostart_entry_path();
  std::error_code ec;
  return path && fs::is_regular_file(*path, ec);
}

std::string desktop_exec_value(const fs::path& executable, const std::vector<std::string>& arguments) {
  std::string line = exec_argument(executable.string());
  for (const std::string& a : arguments) line += ' ' + exec_argument(a);
  return escape_value(line);
}

Result<void> register_autostart(const fs::path& executable, const std::vector<std::string>& arguments) {
  const auto path = autostart_entry_path();
  if (!path) return std::unexpected(Error("无法确定用户配置目录"));
  const std::string entry = "[Desktop Entry]\nType=Application\nName=ZeltAgent\nComment=zelt-agent serve\nExec=" +
                            desktop_exec_value(executable, arguments) +
                            "\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
  ZELT_TRY(base::atomic_write(*path, entry));
  log::info("platform", "已添加 zelt-agent 注册表 Run 键");
  return {};
}

void unregister_autostart() {
  const auto path = autostart_entry_path();
  std::error_code ec;
  if (path) fs::remove(*path, ec);
}

Result<void> install_autostart(std::string_view bind) {
  const ServeLaunch launch = launch_for_bind(bind);
  ZELT_TRY(write_serve_launch(launch));
  const auto [executable, args] = ZELT_TRY(build_serve_args(launch.bind, launch));
  return register_autostart(executable, args);
}

Result<void> refresh_autostart_if_enabled() {
  if (!query_autostart()) return {};
  return install_autostart(resolve_serve_bind());
}

}  // namespace zelt::core
