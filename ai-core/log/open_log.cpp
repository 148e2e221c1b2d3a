#include "log/open_log.hpp"

#include <filesystem>
#include <string_view>

#include <fmt/format.h>

#include "base/process.hpp"
#include "base/process_command.hpp"
#include "log/log.hpp"

namespace zelt::log {
namespace {

Result<void> open_with_desktop(const std::filesystem::path& file, std::string_view missing_text,
                               std::string_view failed_text, bool folder = false) {
  std::error_code ec;
  if (folder ? !std::filesystem::is_directory(file, ec) : !std::filesystem::is_regular_file(file, ec))
    return std::unexpected(Error(fmt::format("{}{}", missing_text, file.string())));
  auto started = base::start_detached(base::open_with_shell_start(file.string()));
  if (!started) return std::unexpected(Error(fmt::format("{}{}", failed_text, started.error().message)));
  return {};
}

}  // namespace

Result<void> open_main_log() {
  return open_with_desktop(main_log_path(), "日志文件不存在: ", "无法打开日志: ");
}

Result<void> open_chat_log() {
  return open_with_desktop(chat_log_path(), "聊天日志不存在: ", "无法打开聊天日志: ");
}

Result<void> open_log_dir() {
  return open_with_desktop(log_dir(), "日志目录不存在: ", "无法打开日志目录: ", true);
}

}  // namespace zelt::log
