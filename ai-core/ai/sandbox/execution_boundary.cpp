#include "ai/sandbox/execution_boundary.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "ai/sandbox/docker_probe.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"
#include "base/process_command.hpp"

namespace zelt::sandbox {

namespace {

constexpr std::string_view kExecutionBoundaryLog = "ai.terminal";

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool only_chars(std::string_view text, std::string_view extra) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return is_ascii_alnum(c) || extra.find(c) != std::string_view::npos;
  });
}

std::string require_full_text(std::string_view level) {
  return fmt::format(
      "task.terminal.require_full_sandbox=true，但当前执行边界只有 {}；请配置 Docker（docker_sandbox=true）或可用的 OS "
      "沙箱（sandbox-exec/bwrap/Docker），或关闭该选项",
      level);
}

// The hardening of a sandboxed container: display parts, each split into its arguments.
constexpr std::string_view kHardening[] = {"--network none",
                                           "--cap-drop ALL",
                                           "--security-opt no-new-privileges",
                                           "--read-only",
                                           "--tmpfs /tmp:rw,nosuid,nodev,size=64m",
                                           "--pids-limit 256"};

std::expected<BoundedCommand, std::string> container_command(const config::TerminalBackendSettings& settings,
                                                             std::string_view command,
                                                             const std::optional<std::string>& working_folder) {
  const std::string image(base::trim_unicode_space(settings.docker_image));
  if (!only_chars(image, "+-./:_")) return std::unexpected(std::string("terminal.docker_image 未配置或含非法字符"));
  BoundedCommand out;
  out.kind = BoundaryKind::Container;
  out.script = std::string(command);
  out.target = image;
  std::vector<std::string> parts = {"docker run --rm -i"};
  out.options = {"run", "--rm", "-i"};
  if (settings.docker_sandbox) {
    for (const auto part : kHardening) {
      parts.emplace_back(part);
      const auto blank = part.find(' ');
      out.options.emplace_back(part.substr(0, blank));
      if (blank != std::string_view::npos) out.options.emplace_back(part.substr(blank + 1));
    }
  }
  if (working_folder) {
    std::error_code ec;
    auto canonical = std::filesystem::canonical(std::filesystem::absolute(*working_folder, ec), ec);
    const std::string folder = ec ? *working_folder : canonical.string();
    parts.push_back(fmt::format("-v {}:/workspace:rw", base::sh_single_quote(folder)));
    parts.emplace_back("-w /workspace");
    out.options.insert(out.options.end(), {"-v", folder + ":/workspace:rw", "-w", "/workspace"});
  }
  parts.push_back(fmt::format("{} bash -lc {}", image, double_quote_for_shell(command)));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out.line += ' ';
    out.line += parts[i];
  }
  return out;
}

std::once_flag g_degrade_warning;

}  // namespace

BoundedCommand host_command(std::string command) {
  BoundedCommand out;
  out.line = command;
  out.script = std::move(command);
  return out;
}

std::string double_quote_for_shell(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else
      out += c;
  }
  return out + "\"";
}

std::expected<BoundedCommand, std::string> apply_execution_boundary(const config::TerminalBackendSettings& settings,
                                                                    std::string_view command,
                                                                    const std::optional<std::string>& working_folder) {
  switch (settings.backend) {
    case config::TerminalBackend::Ssh: {
      if (settings.require_full_sandbox) return std::unexpected(require_full_text("none"));
      const std::string target(base::trim_unicode_space(settings.ssh_target));
      if (!only_chars(target, "%-.:@_"))
        return std::unexpected(std::string("terminal.ssh_target 未配置或含非法字符（格式 user@host）"));
      const std::string_view workdir = base::trim_unicode_space(settings.ssh_workdir);
      BoundedCommand out;
      out.kind = BoundaryKind::Ssh;
      out.script = workdir.empty() ? std::string(command)
                                   : fmt::format("cd {} && {}", base::sh_single_quote(workdir), command);
      out.target = target;
      out.options = {"-o", "BatchMode=yes"};
      out.line = fmt::format("ssh -o BatchMode=yes {} bash -lc {}", target, double_quote_for_shell(out.script));
      return out;
    }
    case config::TerminalBackend::Docker:
      if (!settings.docker_sandbox && settings.require_full_sandbox)
        return std::unexpected(require_full_text("partial"));
      return container_command(settings, command, working_folder);
    case config::TerminalBackend::Local: break;
  }
  const bool off = settings.os_sandbox == config::OsSandboxMode::Off;
  const bool docker = !off && is_docker_available();
  if (settings.require_full_sandbox && !docker) return std::unexpected(require_full_text("none"));
  if (off) return host_command(std::string(command));
  if (!docker) {
    if (settings.os_sandbox == config::OsSandboxMode::On)
      return std::unexpected(std::string(
          "task.terminal.os_sandbox=on 在 Windows 上需要 Docker（Seatbelt 等价边界）；请安装 Docker，或改用 "
          "backend=docker / os_sandbox=off"));
    std::call_once(g_degrade_warning, [] {
      log::warn(kExecutionBoundaryLog, "OS 沙箱不可用，降级裸 Local：Windows 无 Docker，os_sandbox=auto 降级裸 Local（task.terminal.os_sandbox=auto）");
    });
    return host_command(std::string(command));
  }
  return container_command(settings, command, working_folder);
}

ClientCommand boundary_client_command(const BoundedCommand& bounded,
                                      std::span<const std::pair<std::string, std::string>> secrets) {
  if (bounded.kind == BoundaryKind::Container) {
    const auto docker = find_docker();
    base::ProcessCommand command = base::hidden_command(docker ? docker->string() : std::string("docker"));
    command.arguments = bounded.options;
    for (const auto& [name, value] : secrets) {
      command.arg("-e").arg(name);
      command.env(name, value);
    }
    command.arg(bounded.target).arg("bash").arg("-lc").arg(bounded.script);
    return {std::move(command), {}};
  }
  base::ProcessCommand command = base::hidden_command("ssh");
  command.arguments = bounded.options;
  std::string script;
  std::string input;
  for (const auto& [name, value] : secrets) {
    // bash reads up to the NUL byte, byte by byte, so the script's own input stays unread.
    script += fmt::format("IFS= read -r -d '' {0}; export {0}; ", name);
    for (const char c : value)
      if (c != '\0') input += c;
    input += '\0';
  }
  script += bounded.script;
  // "--" ends ssh's options, so a target can never be read as one; the remote shell gets one
  // string, in which the script is one single-quoted word.
  command.arg("--").arg(bounded.target).arg("bash -lc " + base::sh_single_quote(script));
  return {std::move(command), std::move(input)};
}

std::optional<std::string> docker_daemon_down_hint(const config::TerminalBackendSettings& settings,
                                                   std::string_view result) {
  if (!result.starts_with("exit=125\n") || result.find("Cannot connect to the Docker daemon") == std::string_view::npos)
    return std::nullopt;
  if (settings.backend == config::TerminalBackend::Docker)
    return std::string(
        "提示：Docker 守护进程未运行，命令没有执行（task.terminal.backend=docker）。请先启动 Docker；要在本机直接运行，"
        "请设置 task.terminal.backend=local 且 task.terminal.os_sandbox=off。");
  return std::string(
      "提示：Docker 守护进程未运行，命令没有执行（task.terminal.os_sandbox 把命令放进了 Docker 容器）。请先启动 "
      "Docker；要在本机直接运行，请设置 task.terminal.os_sandbox=off。");
}

}  // namespace zelt::sandbox
