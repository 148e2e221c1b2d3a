#include "agent/cli/inline_commands.hpp"

#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "agent/cli/cli_tree.hpp"
#include "agent/core/running_executable.hpp"
#include "base/paths.hpp"
#include "log/log.hpp"
#include "log/open_log.hpp"
#include "log/tail.hpp"

namespace zelt::cli {

namespace {

constexpr std::size_t kTailLines = 40;

// Each label and the blanks after it fill eight display columns (a Chinese character counts two).
constexpr const char* kReference[] = {
    "启动:   zelt-agent serve [--detach]",
    "安装:   zelt-agent install --autostart --start",
    "终端:   zelt-agent ai [-m \"消息\"] [--yes]",
    "配置:   zelt-agent config {path,get,set,doctor,init}",
    "探活:   zelt-agent ping",
    "密钥:   zelt-agent keys generate [--mtls]",
    "日志:   zelt-agent logs [--tail | --open]",
    "GUI:    zelt-agent panel [--detach]",
    "停止:   zelt-agent stop",
    "重启:   zelt-agent restart",
    "退出:   zelt-agent quit [--serve-only]",
    "关 GUI: zelt-agent quit-gui",
    "Web:    http://127.0.0.1:9876/admin",
};

const char* boolean(bool b) { return b ? "true" : "false"; }

void print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

std::string info_text(const InfoFacts& facts) {
  std::string out;
  out += fmt::format("{} {}\n", kProgramName, kProgramVersion);
  out += "core: zelt-agent-core\n";
  out += fmt::format("可执行文件:  {}\n", facts.executable ? facts.executable->string() : "未知");
  out += fmt::format("global config: {}\n", facts.config_path.string());
  out += fmt::format("data dir:    {}\n", facts.data_dir.string());
  out += fmt::format("log file:    {}\n", facts.log_file.string());
  out += "project overlay: .zelt-agent/config.json（覆盖全局）\n";
  const core::AiConfigStatus status = facts.config.value_or(core::AiConfigStatus{});
  out += fmt::format("ai_enabled: {}\n", boolean(status.enabled));
  out += fmt::format("ready: {}\n", boolean(status.ready));
  out += "\n";
  for (const char* line : kReference) {
    out += line;
    out += '\n';
  }
  return out;
}

Result<void> run_info_command() {
  InfoFacts facts;
  facts.config = core::current_ai_config_status();
  facts.executable = core::running_executable_path();
  facts.config_path = base::ai_config_path();
  facts.data_dir = base::data_dir();
  facts.log_file = log::main_log_path();
  print(info_text(facts));
  if (!facts.config) std::fputs("○ 此构建未包含配置模块：ai_enabled / ready 按空配置显示\n", stderr);
  return {};
}

Result<std::string> logs_text(const Logs& options, const LogFiles& files) {
  const std::filesystem::path& file = options.chat ? files.chat_log : files.main_log;
  if (options.open) {
    ZELT_TRY(files.open(options.chat));
    return fmt::format("已打开: {}\n", file.string());
  }
  if (options.tail) {
    const auto lines = files.tail(file, kTailLines);
    std::error_code ec;
    if (lines.empty() && !std::filesystem::exists(file, ec))
      return fmt::format("日志文件尚不存在: {}\n", file.string());
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
  }
  const char* chat_flag = options.chat ? " --chat" : "";
  std::string out = file.string() + "\n";
  out += fmt::format("目录: {}\n", files.log_dir.string());
  out += fmt::format("查看: zelt-agent logs --tail{}\n", chat_flag);
  out += fmt::format("打开: zelt-agent logs --open{}\n", chat_flag);
  if (!options.chat) out += "聊天: zelt-agent logs --chat\n";
  return out;
}

Result<void> run_logs_command(const Logs& options) {
  LogFiles files{
      .main_log = log::main_log_path(),
      .chat_log = log::chat_log_path(),
      .log_dir = log::log_dir(),
      .tail = log::tail_lines,
      .open = [](bool chat) { return chat ? log::open_chat_log() : log::open_main_log(); },
  };
  auto text = logs_text(options, files);
  if (!text) return std::unexpected(text.error());
  print(*text);
  return {};
}

}  // namespace zelt::cli
