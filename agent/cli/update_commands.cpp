#include "agent/cli/update_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "agent/core/autostart.hpp"
#include "agent/core/running_executable.hpp"
#include "agent/core/serve_control.hpp"
#include "agent/core/serve_records.hpp"
#include "agent/core/update/install_layout.hpp"
#include "agent/core/update/staged_install.hpp"
#include "agent/core/update/update_address.hpp"
#include "base/http/http_client.hpp"
#include "base/time.hpp"

namespace zelt::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds kSelfUpdateDownloadTimeout{600};

Error system_error_text(int error) { return Error(std::system_category().message(error)); }

// Creates `path` for this process alone: never an existing file or a link planted in its place,
// readable by the owner only. An own left-over of an earlier run is replaced.
Result<void> write_private_file(const fs::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid()) ::unlink(path.c_str());
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (fd < 0) return std::unexpected(system_error_text(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      return std::unexpected(system_error_text(error));
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return std::unexpected(system_error_text(errno));
  return {};
}

Result<void> copy_program_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(Error(ec.message()));
  return {};
}

// Puts `source` in the place of `program`: written beside it, then renamed over it, so the
// running process keeps its image and a reader sees the old or the new file, never a mix.
Result<void> replace_program(const fs::path& source, const fs::path& program) {
  fs::path beside = program;
  beside += fmt::format(".update-{}.tmp", ::getpid());
  ZELT_TRY(copy_program_file(source, beside));
  std::error_code ec;
  fs::permissions(beside, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec, ec);
  fs::rename(beside, program, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(beside, ignored);
    return std::unexpected(Error(ec.message()));
  }
  return {};
}

}  // namespace

Result<void> run_update_set_manifest(std::string_view url) {
  ZELT_TRY(core::validate_update_url(url));
  core::UpdateSettings settings = core::load_update_settings();
  settings.manifest_url = std::string(url);
  (void)core::save_update_settings(settings);
  fmt::print("✓ 更新清单已设置: {}\n  配置: {}\n", url, core::update_settings_path().string());
  return {};
}

std::string update_status_text(const core::UpdateSettings& s, const std::filesystem::path& file) {
  std::string out = fmt::format(
      "配置: {}\nenabled: {}\ncheck_on_startup: {}\ncheck_interval_hours: {}\nchannel: {}\nmanifest_url: {}\n",
      file.string(), s.enabled, s.check_on_startup, s.check_interval_hours, s.channel, s.manifest_url);
  if (s.dismissed_version) out += fmt::format("dismissed_version: {}\n", *s.dismissed_version);
  return out;
}

Result<void> run_update_status() {
  const std::string text = update_status_text(core::load_update_settings(), core::update_settings_path());
  std::fwrite(text.data(), 1, text.size(), stdout);
  return {};
}

Result<void> run_self_update(std::string_view url, std::string_view sha256, bool download_only) {
  fmt::print("=== zelt-agent 自更新 ===\n");
  const auto program = core::running_executable_path();
  if (!program) return std::unexpected(system_error_text(ENOENT));
  fmt::print("当前程序: {}\n下载:     {}\n", program->string(), url);
  ZELT_TRY(core::validate_update_url(url));

  http::HttpClientOptions options;
  options.timeout = kSelfUpdateDownloadTimeout;
  const http::HttpClient client(options);
  http::HttpRequest request;
  request.url = std::string(url);
  const auto response = client.send(request);
  if (!response) return std::unexpected(Error(response.error().full_text()));
  if (!response->is_success())
    return std::unexpected(Error::format("下载失败: HTTP {}", http::status_text(response->status)));

  const fs::path temporary = fs::temp_directory_path() / fmt::format("zelt-agent-update-{}.tmp", ::getpid());
  ZELT_TRY(write_private_file(temporary, response->body));
  fmt::print("✓ 下载完成: {} ({} 字节)\n", temporary.string(), response->body.size());
  ZELT_TRY(core::verify_file_sha256(temporary, sha256));
  fmt::print("✓ SHA256 校验通过\n");

  const fs::path version_dir = core::versions_dir() / fmt::format("v-{}", sha256.substr(0, 12));
  std::error_code ec;
  fs::create_directories(version_dir, ec);
  if (ec) return std::unexpected(Error(ec.message()));
  const fs::path stored = version_dir / "zelt-agent";
  ZELT_TRY(copy_program_file(temporary, stored));
  fs::permissions(stored, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec, ec);
  ZELT_TRY(core::set_current_version(version_dir));
  fmt::print("✓ 已存入版本目录: {}\n", version_dir.string());

  if (download_only) {
    fmt::print("○ 仅下载校验模式，未替换当前程序、未重启。\n  生效方式: 停止服务后改用该版本启动，或去掉 --download-only 重跑。\n");
    fs::remove(temporary, ec);
    return {};
  }

  const fs::path backup = core::versions_dir() / fmt::format("backup-{}", base::unix_now_secs());
  fs::create_directories(backup, ec);
  if (ec) return std::unexpected(Error(ec.message()));
  ZELT_TRY(copy_program_file(*program, backup / "zelt-agent"));
  fmt::print("✓ 已备份当前程序: {}\n", backup.string());
  if (auto replaced = replace_program(temporary, *program); !replaced)
    return std::unexpected(Error::format("替换 {} 失败: {}", program->string(), replaced.error().message));
  fs::remove(temporary, ec);

  const std::string bind = core::resolve_serve_bind();
  if (core::probe_serve_alive(bind)) {
    (void)core::refresh_autostart_if_enabled();
    ZELT_TRY(core::restart_serve(std::nullopt));
    fmt::print("✓ 已重启服务\n等待服务就绪… ");
    std::fflush(stdout);
    bool healthy = false;
    for (int i = 0; i < 40 && !healthy; ++i) {
      healthy = core::probe_serve_alive(bind);
      if (!healthy) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    fmt::print("{}\n", healthy ? "✓ 服务健康" : "⚠ 服务未就绪，请运行 zelt-agent doctor 排查");
  } else {
    fmt::print("○ serve 未运行，跳过重启\n");
  }
  fmt::print("回滚: 备份在 {}\n版本管理: zelt-agent update\n", backup.string());
  return {};
}

}  // namespace zelt::cli
