#include "agent/core/update/staged_install.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/core/autostart.hpp"
#include "agent/core/running_executable.hpp"
#include "agent/core/update/file_write.hpp"
#include "agent/core/update/install_layout.hpp"
#include "agent/core/update/verified_download.hpp"
#include "base/debug_text.hpp"
#include "base/file_bytes.hpp"
#include "base/platform/known_folders.hpp"
#include "base/process.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::core {

namespace fs = std::filesystem;

namespace {

void remove_tree(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

std::string system_text(const std::error_code& ec) { return ec.message(); }

void repoint_file(const fs::path& file, const std::string& old_program, const fs::path& new_executable) {
  const auto bytes = base::read_file_bytes(file);
  if (!bytes || !*bytes) return;
  std::string out;
  bool changed = false;
  std::string_view rest(**bytes);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.starts_with("Exec=")) {
      if (const auto parsed = desktop_exec_program(line.substr(5)); parsed && parsed->program == old_program) {
        out += "Exec=" + desktop_exec_value(new_executable, {}) + parsed->rest;
        changed = true;
      } else {
        out += line;
      }
    } else {
      out += line;
    }
    if (end != std::string_view::npos) out.push_back('\n');
  }
  if (changed) (void)write_whole_file(file, out);
}

}  // namespace

UpdateResult<fs::path> promote_staged_version(const fs::path& staged, std::string_view version) {
  const fs::path target = versions_dir() / std::string(version);
  remove_tree(target);
  std::error_code ec;
  fs::rename(staged, target, ec);
  if (ec) {
    remove_tree(staged);
    return std::unexpected(UpdateError::network(fmt::format("暂存目录就位失败: {}", system_text(ec))));
  }
  if (auto installed = install_staged_version(version, target); !installed)
    return std::unexpected(UpdateError::network(fmt::format("安装目录更新失败: {}", installed.error().message)));
  fs::create_directories(update_state_dir(), ec);
  if (ec) return std::unexpected(UpdateError::network(system_text(ec)));
  if (auto written = write_whole_file(update_state_dir() / "current", target.string()); !written)
    return std::unexpected(UpdateError::network(written.error().message));
  return target;
}

Result<std::optional<fs::path>> install_staged_version(std::string_view version, const fs::path& version_dir) {
  if (is_agent_executable()) return std::nullopt;
  const char* root_variable = std::getenv("PELORA_INSTALL_ROOT");
  const bool root_given = root_variable != nullptr && base::is_valid_utf8(root_variable);
  if (!install_layout_active() && !root_given) return std::nullopt;
  const auto root = install_root();
  if (!root) return std::unexpected(Error("安装布局根未知"));
  std::error_code ec;
  if (!fs::is_regular_file(*root / "install.json", ec)) return std::nullopt;
  const fs::path activated = ZELT_TRY(activate_install_version(*root, version, version_dir));
  ZELT_LOG_INFO("update.install", "已激活安装版本 {} → {}", version, activated.string());
  fs::create_directories(update_state_dir(), ec);
  if (!ec) {
    nlohmann::json pending;
    pending["marked_at_unix"] = base::unix_now_secs();
    pending["version"] = std::string(version);
    (void)write_whole_file(update_state_dir() / "pending.json", pending.dump());
  }
  return activated;
}

Result<fs::path> activate_install_version(const fs::path& root, std::string_view version, const fs::path& source) {
  if (!is_version_dir_name(version)) return std::unexpected(Error("非法版本号: " + base::debug_quoted(version)));
  const fs::path versions = root / "versions";
  std::error_code ec;
  fs::create_directories(versions, ec);
  if (ec) return std::unexpected(Error::format("create versions: {}", system_text(ec)));
  const fs::path staging = versions / fmt::format(".staging-{}-{}", version, ::getpid());
  remove_tree(staging);
  ZELT_TRY(copy_dir_recursive(source, staging));
  const fs::path target = versions / std::string(version);
  remove_tree(target);
  fs::rename(staging, target, ec);
  if (ec) {
    ZELT_TRY(copy_dir_recursive(staging, target));
    remove_tree(staging);
  }
  const std::string current = fmt::format("versions/{}", version);
  if (const auto bytes = base::read_file_bytes(root / "current.txt"); bytes && *bytes) {
    const std::string_view previous = base::trim_unicode_space(**bytes);
    if (!previous.empty() && previous != current) ZELT_TRY(replace_layout_file(root, "previous.txt", previous));
  }
  ZELT_TRY(replace_layout_file(root, "current.txt", current));
  return target;
}

Result<void> replace_layout_file(const fs::path& folder, std::string_view name, std::string_view content) {
  const fs::path temporary = folder / fmt::format(".{}.{}.tmp", name, ::getpid());
  if (auto written = write_whole_file(temporary, content); !written)
    return std::unexpected(Error::format("write {}: {}", name, written.error().message));
  const fs::path target = folder / std::string(name);
  std::error_code ec;
  fs::rename(temporary, target, ec);
  if (!ec) return {};
  std::error_code ignored;
  fs::remove(target, ignored);
  fs::rename(temporary, target, ec);
  if (ec) return std::unexpected(Error::format("replace {}: {}", name, system_text(ec)));
  return {};
}

Result<void> copy_dir_recursive(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return std::unexpected(Error::format("create {}: {}", destination.string(), system_text(ec)));
  fs::directory_iterator it(source, ec);
  if (ec) return std::unexpected(Error::format("read {}: {}", source.string(), system_text(ec)));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(Error(system_text(ec)));
    const fs::path from = it->path();
    const fs::path to = destination / from.filename();
    if (fs::is_directory(from, ec)) {
      ZELT_TRY(copy_dir_recursive(from, to));
      continue;
    }
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected(Error::format("copy {}: {}", from.string(), system_text(ec)));
  }
  if (ec) return std::unexpected(Error(system_text(ec)));
  return {};
}

fs::path in_place_switch_marker() { return update_state_dir() / "switched_in_place"; }

UpdateResult<void> request_restart() {
  std::error_code ec;
  fs::create_directories(update_state_dir(), ec);
  (void)write_whole_file(update_state_dir() / "restart_pending", "1");
  // A marker of an earlier switch must not stop this restart (process ids are reused).
  fs::remove(in_place_switch_marker(), ec);

  std::vector<std::string> arguments = running_process_arguments();
  if (!arguments.empty()) arguments.erase(arguments.begin());
  const auto running = running_executable_path();
  if (const auto root = install_root(); install_layout_active() && root) {
    const fs::path launcher = *root / std::string(kInstallLauncherName);
    if (fs::is_regular_file(launcher, ec)) {
      if (auto scheduled = schedule_restart_script(launcher, running, arguments, ::getpid()); !scheduled)
        return std::unexpected(
            UpdateError::network(fmt::format("无法调度安装布局启动器: {}", scheduled.error().message)));
      return {};
    }
  }
  const auto executable = current_version_executable();
  if (!executable)
    return std::unexpected(
        UpdateError::manifest("已暂存更新包，但其中未找到可执行文件，无法完成更新（未修改当前运行版本）"));
  if (auto scheduled = schedule_restart_script(*executable, running, arguments, ::getpid()); !scheduled)
    return std::unexpected(UpdateError::network(fmt::format("无法调度重启进程: {}", scheduled.error().message)));
  return {};
}

std::string_view restart_script_text() {
  return "pid=$1; switched=$2; program=$3; shift 3\n"
         "in_place() { [ \"$(cat \"$switched\" 2>/dev/null)\" = \"$pid\" ]; }\n"
         "i=0\n"
         "while kill -0 \"$pid\" 2>/dev/null && ! in_place && [ \"$i\" -lt 300 ]; do sleep 0.1; i=$((i + 1)); done\n"
         "in_place && exit 0\n"
         "exec \"$program\" \"$@\"";
}

Result<void> schedule_restart_script(const fs::path& new_executable, const std::optional<fs::path>& old_executable,
                                     const std::vector<std::string>& arguments, int pid) {
  if (old_executable && !old_executable->empty()) repoint_desktop_launchers(*old_executable, new_executable);
  base::ProcessCommand command;
  command.program = "/bin/sh";
  command.arguments = {"-c",
                       std::string(restart_script_text()),
                       "zelt-agent-restart",
                       std::to_string(pid),
                       in_place_switch_marker().string(),
                       new_executable.string()};
  command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
  ZELT_TRY(base::start_detached(std::move(command)));
  return {};
}

void repoint_desktop_launchers(const fs::path& old_executable, const fs::path& new_executable) {
  std::vector<fs::path> folders;
  if (const auto local = platform::local_app_data_dir()) folders.push_back(*local / "applications");
  if (const auto roaming = platform::roaming_app_data_dir()) folders.push_back(*roaming / "autostart");
  const std::string old_program = old_executable.string();
  for (const auto& folder : folders) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->path().extension() == ".desktop" && fs::is_regular_file(it->path(), ec))
        repoint_file(it->path(), old_program, new_executable);
    }
  }
}

std::string quote_for_powershell(std::string_view text) {
  std::string out;
  for (const char c : text) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out;
}

Result<void> verify_file_sha256(const fs::path& file, std::string_view expected) {
  const auto bytes = base::read_file_bytes(file);
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes) return std::unexpected(Error(std::system_category().message(ENOENT)));
  if (auto checked = check_sha256_digest(**bytes, expected); !checked)
    return std::unexpected(Error(checked.error().text()));
  return {};
}

}  // namespace zelt::core
