#include "log/log.hpp"

#include <sys/stat.h>

#include <atomic>
#include <mutex>

#include "base/early_log.hpp"
#include "base/paths.hpp"
#include "base/private_folders.hpp"
#include "base/time.hpp"
#include "log/log_file.hpp"
#include "log/panic_hook.hpp"
#include "log/rotation.hpp"
#include "log/tail.hpp"

namespace zelt::log {
namespace {

// The two file states of the process. Created once and never destroyed, so threads that still
// log while the process exits find them intact.
struct ProcessLog {
  std::mutex init_mu;
  std::atomic<LogFile*> main{nullptr};  // written once under init_mu
  std::atomic<LogFile*> chat{nullptr};  // written once under init_mu
};

ProcessLog& process_log() {
  static ProcessLog* log = new ProcessLog();
  return *log;
}

// The logs folder and the log files are the owner's alone: lines may quote requests and paths.
// A log left readable by an older version is tightened here, once per process.
void prepare_file(const std::filesystem::path& path) {
  if (path.has_parent_path()) (void)base::create_private_folders(path.parent_path());
  ::chmod(path.c_str(), 0600);
  rotate_log_file(path);
}

}  // namespace

void info(std::string_view target, std::string_view message) {
  write_log_line(Level::Info, target, message);
}
void warn(std::string_view target, std::string_view message) {
  write_log_line(Level::Warn, target, message);
}
void error(std::string_view target, std::string_view message) {
  write_log_line(Level::Error, target, message);
}

void write_log_line(Level level, std::string_view target, std::string_view message) {
  ensure_log_initialized();
  if (LogFile* file = process_log().main.load(std::memory_order_acquire))
    file->write(level, target, message);
}

void write_chat_log_line(Level level, std::string_view client,
                         std::optional<std::string_view> conversation_id, std::string_view event,
                         std::string_view detail) {
  LogFile* file = process_log().chat.load(std::memory_order_acquire);
  if (!file) return;
  try {
    file->write(level, "ide.chat",
                fmt::format("client={} conv={} event={} {}", client, conversation_id.value_or("-"),
                            event, detail));
  } catch (...) {
    // Out of memory while building the message: the line is lost.
  }
}

std::filesystem::path init_log_at(const std::filesystem::path& path, Announce announce) {
  base::install_crypto_provider();
  auto& log = process_log();

  prepare_file(path);
  {
    std::lock_guard lock(log.init_mu);
    if (!log.main.load(std::memory_order_relaxed))
      log.main.store(new LogFile(LogFileKind::Main, path), std::memory_order_release);
  }
  const auto chat_path = chat_log_path();
  prepare_file(chat_path);
  {
    std::lock_guard lock(log.init_mu);
    if (!log.chat.load(std::memory_order_relaxed))
      log.chat.store(new LogFile(LogFileKind::Chat, chat_path), std::memory_order_release);
  }

  base::install_log_sink(base_log_sink);
  if (announce == Announce::Yes) install_log_panic_hook();
  return path;
}

std::filesystem::path init_log_files() {
  const auto path = init_log_at(main_log_path(), Announce::Yes);
  info("app", fmt::format("Zelt Agent 启动 · 日志: {}", path.string()));
  const LogFile* chat = process_log().chat.load(std::memory_order_acquire);
  info("app", fmt::format("IDE 聊天审计: {}", (chat ? chat->path() : chat_log_path()).string()));
  return path;
}

void ensure_log_initialized() {
  if (!process_log().main.load(std::memory_order_acquire))
    init_log_at(main_log_path(), Announce::No);
}

std::filesystem::path log_dir() { return base::logs_dir(); }
std::filesystem::path main_log_path() { return log_dir() / kMainLogFileName; }
std::filesystem::path chat_log_path() { return log_dir() / kChatLogFileName; }

std::filesystem::path current_log_path() {
  const LogFile* file = process_log().main.load(std::memory_order_acquire);
  if (file && !file->poisoned()) return file->path();
  return main_log_path();
}

std::vector<std::string> read_main_log_tail(std::size_t n) { return tail_lines(current_log_path(), n); }
std::vector<std::string> read_chat_log_tail(std::size_t n) { return tail_lines(chat_log_path(), n); }

void base_log_sink(std::string_view level, std::string_view target, std::string_view message) {
  write_log_line(level_from_word(level), target, message);
}

}  // namespace zelt::log
