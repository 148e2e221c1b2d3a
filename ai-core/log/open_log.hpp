// Opening a log file with the application the desktop associates with it, for the `logs`
// command.
#pragma once

#include "base/error.hpp"

namespace zelt::log {

// Opens `main_log_path()` with its associated application, without waiting for it. Errors:
// "日志文件不存在: <path>" when the file does not exist (nothing is created), "无法打开日志:
// <reason>" when the application can't be started. Any thread.
Result<void> open_main_log();

// The same for `chat_log_path()`, with "聊天日志不存在: <path>" and "无法打开聊天日志: <reason>".
Result<void> open_chat_log();

// The same for the folder `log_dir()`, with "日志目录不存在: <path>" and "无法打开日志目录: <reason>".
Result<void> open_log_dir();

}  // namespace zelt::log
