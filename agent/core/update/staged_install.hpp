// Activation of a staged version and the restart into it: the staged folder becomes
// `versions/<version>` of the agent's store and `current` points at it; with an install layout the
// version is also copied there and `current.txt` / `previous.txt` are rewritten. The restart is a
// detached shell that waits for this process to end and then starts the new executable (or the
// layout's launcher) with the same arguments. Runs on the thread that applies an update; no locks.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/core/update/update_manifest.hpp"
#include "base/error.hpp"

namespace zelt::core {

// Renames `staged` to `versions_dir`/`version` (replacing an older copy), activates it in the
// install layout when there is one, and points `current` at it. Failures: `Network`
// "暂存目录就位失败: {}" (the staged folder is then deleted), "安装目录更新失败: {}", or the system
// error text of writing `current`.
UpdateResult<std::filesystem::path> promote_staged_version(const std::filesystem::path& staged, std::string_view version);

// Nothing under the agent identity, without an active layout and PELORA_INSTALL_ROOT, or without
// `install.json`; otherwise `activate_install_version` and a `pending.json`. Gives the activated
// folder, nothing, or an error text ("安装布局根未知", or the activation's).
Result<std::optional<std::filesystem::path>> install_staged_version(std::string_view version,
                                                                    const std::filesystem::path& version_dir);

// Copies `source` to `root`/versions/`version` through a private staging folder (a copy when the
// rename fails) and writes `current.txt` ("versions/<version>"), keeping the differing old value in
// `previous.txt`. A version that is no folder name fails with "非法版本号: {}".
Result<std::filesystem::path> activate_install_version(const std::filesystem::path& root, std::string_view version,
                                                       const std::filesystem::path& source);

// Replaces `folder`/`name` with `content` through ".<name>.<pid>.tmp" in the same folder.
Result<void> replace_layout_file(const std::filesystem::path& folder, std::string_view name, std::string_view content);

// Copies a folder tree, files replacing existing ones. Errors: "create {}: {}", "read {}: {}",
// "copy {}: {}" or the system error text.
Result<void> copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& destination);

// Writes `restart_pending`, then schedules the restart of this process's arguments into the
// layout's launcher (when the layout is active) or the current version's executable. Failures:
// `Network` "无法调度安装布局启动器: {}" / "无法调度重启进程: {}", or `Manifest`
// "已暂存更新包，但其中未找到可执行文件，无法完成更新（未修改当前运行版本）".
UpdateResult<void> request_restart();

// The file in which a process that takes the new version's image in place (restart_in_place)
// leaves its process id, so that its restart shell, which waits for that id, starts nothing more.
std::filesystem::path in_place_switch_marker();

// Starts the detached restart shell: it waits up to 30 seconds for `pid` to end, then starts
// `new_executable` with `arguments`, unless `pid` switched to the new version in place (its id in
// in_place_switch_marker()), which ends the shell without a second start. Paths and arguments reach it as positional parameters, never
// as part of its text. The user's desktop launchers whose Exec names `old_executable` are repointed
// at `new_executable` first. Gives the system error when the shell cannot start.
Result<void> schedule_restart_script(const std::filesystem::path& new_executable,
                                     const std::optional<std::filesystem::path>& old_executable,
                                     const std::vector<std::string>& arguments, int pid);

// The fixed text of the restart shell ($1 the process id, $2 the in-place switch marker, $3 the
// executable, then its arguments).
std::string_view restart_script_text();

// Rewrites, in the `.desktop` files of the user's application and autostart folders, every Exec
// line whose program is `old_executable` to start `new_executable`. Failures are skipped.
void repoint_desktop_launchers(const std::filesystem::path& old_executable, const std::filesystem::path& new_executable);

// Every single quote doubled, for a text between single quotes in a PowerShell command.
std::string quote_for_powershell(std::string_view text);

// Reads `file` and checks its SHA-256 against `expected` (the verified download's rule); the
// failure is the display text ("清单解析失败: …") or the system error text.
Result<void> verify_file_sha256(const std::filesystem::path& file, std::string_view expected);

}  // namespace zelt::core
