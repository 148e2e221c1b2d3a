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

std::optional<DesktopExecProgram> desktop_exec_program(std::string_view value) {
  // The string escape undone, each character of the result remembering where it came from.
  std::string text;
  std::vector<std::size_t> from;
  for (std::size_t i = 0; i < value.size(); ++i) {
    from.push_back(i);
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char next = value[++i];
      text += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next == 's' ? ' ' : next;
    } else {
      text += value[i];
    }
  }
  from.push_back(value.size());
  if (text.empty()) return std::nullopt;
  std::string program;
  std::size_t end = 0;
  if (text.front() == '"') {
    bool closed = false;
    for (end = 1; end < text.size(); ++end) {
      if (text[end] == '\\' && end + 1 < text.size()) {
        program += text[++end];
      } else if (text[end] == '"') {
        ++end;
        closed = true;
        break;
      } else if (text[end] == '%' && end + 1 < text.size() && text[end + 1] == '%') {
        program += text[++end];
      } else {
        program += text[end];
      }
    }
    if (!closed) return std::nullopt;
  } else {
    for (; end < text.size() && text[end] != ' ' && text[end] != '\t'; ++end) {
      if (text[end] == '%' && end + 1 < text.size() && text[end + 1] == '%') ++end;
      program += text[end];
    }
  }
  return DesktopExecProgram{std::move(program), std::string(value.substr(from[end]))};
}

std::string desktop_entry_string(std::string_view value) { return escape_value(value); }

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
