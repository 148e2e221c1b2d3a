// The log: every subsystem reports what it does with a level, a dotted target naming its area
// ("app", "paths", "ai.session") and a message. Lines go to `zelt-agent.log` in the logs folder of
// the data directory, the IDE chat channel's audit lines to `zelt-agent-chat.log` beside it. Every
// message is redacted by the secret guard before it is written; main-log messages are cut to 300
// characters and repeats are folded into one summary line; a file above 10 MiB is rotated.
//
// Thread-safety: every function here may be called from any thread at any time, also before
// `init_log_files` (the first line then sets the log up quietly). A call returns once its line
// has been handed to the operating system; nothing is buffered. The log never fails towards its
// callers: a line that can't be written is lost. Several processes (the agent, the panel) may
// write the same files at once; each line is written whole.
//
//   zelt::log::info("ai.session", "turn finished");
//   ZELT_LOG_WARN("paths", "cannot read {}: {}", path.string(), error.message);
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/error.hpp"
#include "log/level.hpp"

namespace zelt::log {

inline constexpr std::string_view kMainLogFileName = "zelt-agent.log";
inline constexpr std::string_view kChatLogFileName = "zelt-agent-chat.log";

// One line of the main log at the given level.
void info(std::string_view target, std::string_view message);
void warn(std::string_view target, std::string_view message);
void error(std::string_view target, std::string_view message);

// One line of the main log: "[2025-03-07 14:05:09] [WARN ] [paths] text".
void write_log_line(Level level, std::string_view target, std::string_view message);

// One audit line of the chat log: "[ts] [LEVEL] [ide.chat] client=… conv=… event=… detail", the
// conversation shown as "-" when there is none; redacted, never cut, never folded. Written only
// once the log has been set up (`init_log_at`); before that the line is dropped.
void write_chat_log_line(Level level, std::string_view client,
                         std::optional<std::string_view> conversation_id, std::string_view event,
                         std::string_view detail);

// Whether setting up the log also installs the failure hook (panic_hook.hpp).
enum class Announce { No, Yes };

// Sets up the log with `path` as the main log (and `chat_log_path` as the chat log, in the data
// directory whatever `path` is): makes sure TLS is ready (base::install_crypto_provider), creates
// the folders (mode 0700; the files get mode 0600), rotates both files when they are too large,
// fixes the two files for the rest of the process (a later call keeps the first paths), becomes
// the sink of the base library's early log (queued entries are written now, in order) and, with Announce::Yes, installs `log_panic_hook` as the failure hook. Gives `path`.
std::filesystem::path init_log_at(const std::filesystem::path& path, Announce announce);

// `init_log_at(main_log_path(), Announce::Yes)`, then the INFO lines "Zelt Agent 启动 · 日志: …"
// and "IDE 聊天审计: …" under the target "app". Gives the main log path.
std::filesystem::path init_log_files();

// Sets the log up quietly (`init_log_at(main_log_path(), Announce::No)`) unless it is set up.
void ensure_log_initialized();

// The logs folder (base::logs_dir()) and the two files in it, resolved anew at every call.
std::filesystem::path log_dir();
std::filesystem::path main_log_path();
std::filesystem::path chat_log_path();

// The main log file that this process writes; `main_log_path()` before the log is set up and
// after a failure inside its lock.
std::filesystem::path current_log_path();

// The last `n` lines of each file (see `tail_lines`); the main log is the file this process writes.
std::vector<std::string> read_main_log_tail(std::size_t n);
std::vector<std::string> read_chat_log_tail(std::size_t n);

// The sink the log installs in the base library's early log: "WARN" and "ERROR" keep their level,
// every other word is INFO; target and message are written unchanged by `write_log_line`.
void base_log_sink(std::string_view level, std::string_view target, std::string_view message);

}  // namespace zelt::log

// fmt-style variants: ZELT_LOG_INFO("ai.session", "round {} of {}", i, n). The message is
// formatted before the call, also when the line then folds into a repeat.
#define ZELT_LOG_INFO(target, ...) ::zelt::log::info((target), ::fmt::format(__VA_ARGS__))
#define ZELT_LOG_WARN(target, ...) ::zelt::log::warn((target), ::fmt::format(__VA_ARGS__))
#define ZELT_LOG_ERROR(target, ...) ::zelt::log::error((target), ::fmt::format(__VA_ARGS__))
