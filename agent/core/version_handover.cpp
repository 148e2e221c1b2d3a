#include "agent/core/version_handover.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "agent/core/running_executable.hpp"
#include "agent/core/update/file_write.hpp"
#include "agent/core/update/install_layout.hpp"
#include "agent/core/update/staged_install.hpp"
#include "base/file_bytes.hpp"
#include "base/path_names.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"

extern char** environ;

namespace zelt::core {

namespace {

bool regular_file_at(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// The marker of programs without the agent identity, copied once into the agent's own folder.
void migrate_legacy_current_marker() {
  const std::filesystem::path marker = update_state_dir() / "current";
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(marker, ec))) return;
  const auto legacy = base::read_file_bytes(base::data_path("update") / "current");
  if (!legacy || !*legacy) return;
  const std::filesystem::path dir(std::string(base::trim_unicode_space(**legacy)));
  if (!regular_file_at(dir / "zelt-agent") && !regular_file_at(dir / "zelt-agent.exe")) return;
  std::filesystem::create_directories(update_state_dir(), ec);
  if (ec) return;
  (void)write_whole_file(marker, dir.string());
}

}  // namespace

Result<void> switch_to_current_version() {
  const auto target = current_version_executable();
  if (!target) return std::unexpected(Error("current 未指向可执行文件"));
  const auto running = running_executable_path();
  if (!running) return std::unexpected(Error(std::system_category().message(ENOENT)));
  std::error_code ec;
  const std::filesystem::path running_canonical = std::filesystem::canonical(*running, ec);
  if (ec) return std::unexpected(Error(ec.message()));
  const std::filesystem::path target_canonical = std::filesystem::canonical(*target, ec);
  if (ec) return std::unexpected(Error(ec.message()));
  if (running_canonical == target_canonical) return std::unexpected(Error("已经是 current 指向的版本"));

  std::vector<std::string> args = running_process_arguments();
  if (args.empty()) args.push_back(target_canonical.string());
  std::vector<char*> argv;
  argv.push_back(args[0].data());  // the name the program was started as
  for (std::size_t i = 1; i < args.size(); ++i) argv.push_back(args[i].data());
  argv.push_back(nullptr);

  std::string marker = "ZELT_AGENT_NO_REEXEC=1";
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "ZELT_AGENT_NO_REEXEC=", 21) != 0) envp.push_back(*e);
  envp.push_back(marker.data());
  envp.push_back(nullptr);

  std::fputs(fmt::format("[update] 启动自检：切换到 {}（当前 {}）\n", target_canonical.string(),
                         running_canonical.string())
                 .c_str(),
             stderr);
  std::fflush(stdout);
  std::fflush(stderr);
  // The new version takes this process's place, so whoever waits for it sees its exit status.
  ::execve(target_canonical.c_str(), argv.data(), envp.data());
  return std::unexpected(Error::format("spawn 失败：{}", std::system_category().message(errno)));
}

void reexec_current_version() {
  if (std::getenv("ZELT_AGENT_NO_REEXEC") != nullptr) return;
  if (std::getenv("PELORA_LAUNCHED_BY_LAUNCHER") != nullptr) return;
  if (const auto root = install_root()) {
    if (const auto running = running_executable_path(); running && base::path_starts_with(*running, *root / "versions")) return;
  }
  if (is_agent_executable()) migrate_legacy_current_marker();
  (void)switch_to_current_version();
}

void restart_in_place() {
  // The restart shell waits for this process id; once the image is the new version's, it must not
  // start that version a second time. Taken back when the switch fails, so the shell then does.
  const std::filesystem::path marker = in_place_switch_marker();
  (void)write_whole_file(marker, std::to_string(::getpid()));
  auto switched = switch_to_current_version();
  std::error_code ec;
  std::filesystem::remove(marker, ec);
  if (!switched)
    std::fputs(fmt::format("[update] 原地切换到新版本失败：{}（退回 exit 交给 restart waiter）\n", switched.error().message)
                   .c_str(),
               stderr);
}

}  // namespace zelt::core
