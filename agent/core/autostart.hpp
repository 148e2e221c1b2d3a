// Starting the agent server at log-on: one autostart entry whose command line is the detached
// `serve` start of the recorded launch. On Linux the entry is the XDG autostart file
// `zelt-agent.desktop` in the user's configuration folder ($XDG_CONFIG_HOME/autostart, default
// ~/.config/autostart). Operations block the caller.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace zelt::core {

// The entry's file, or nothing when the user's configuration folder is unknown.
std::optional<std::filesystem::path> autostart_entry_path();

// True when the entry exists.
bool query_autostart();

// The `Exec=` value for `executable` and `arguments`, each quoted where the Desktop Entry rules
// ask for it (reserved characters; `"`, `` ` ``, `$` and `\` escaped inside the quotes; `%`
// doubled), then with the string escape of backslashes applied.
std::string desktop_exec_value(const std::filesystem::path& executable, const std::vector<std::string>& arguments);

// The inverse for the program: the first argument of the `Exec=` value `value` (string escape
// undone, quotes and their escapes read, `%%` as `%`) and the rest of the value after it, as
// written. Nothing for an empty value or an unterminated quote.
struct DesktopExecProgram {
  std::string program;
  std::string rest;
};
std::optional<DesktopExecProgram> desktop_exec_program(std::string_view value);

// A desktop entry string value (`Path=`, `Icon=`): backslash, line feed, tab and carriage return
// escaped.
std::string desktop_entry_string(std::string_view value);

// Writes the entry (replacing one that exists) and logs "已添加 zelt-agent 注册表 Run 键" under
// "platform". Errors carry the file system's message.
Result<void> register_autostart(const std::filesystem::path& executable, const std::vector<std::string>& arguments);

// Removes the entry; a missing entry is fine. Never fails.
void unregister_autostart();

// The stored launch record with `bind`, written as the launch record, then the entry for its
// detached start. Errors: the record's write error, "未找到 zelt-agent 可执行文件", the entry's.
Result<void> install_autostart(std::string_view bind);

// `install_autostart` of the resolved bind when an entry exists; nothing otherwise.
Result<void> refresh_autostart_if_enabled();

}  // namespace zelt::core
