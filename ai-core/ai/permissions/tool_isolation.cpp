#include "ai/permissions/tool_isolation.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include <fmt/format.h>

#include "ai/sandbox/browser_container.hpp"
#include "ai/sandbox/docker_probe.hpp"
#include "ai/sandbox/execution_boundary.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "base/process.hpp"
#include "base/program_lookup.hpp"
#include "base/record/debug_form.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"
#include "base/process_command.hpp"
#include "base/text_find.hpp"

namespace zelt::permissions {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kToolIsolationLog = "ai.tool_isolation";
// Bounds of a whole Docker run: the container's curl has its own limit (20 s for a fetch, 120 s
// for a download); the rest allows for starting the container.
constexpr std::chrono::seconds kFetchRunLimit{60};
constexpr std::chrono::seconds kDownloadRunLimit{180};

bool is_one_of(std::string_view word, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), word) != set.end();
}
using base::starts_with;

std::string url_scheme_error(std::string_view url) {
  return starts_with(url, "https://") || starts_with(url, "http://") ? std::string() : std::string("仅支持 http/https");
}

std::string status_text(const base::ExitStatus& status) { return record::debug_form(status.code); }

std::string lossy(std::string_view bytes) {
  return base::is_valid_utf8(bytes) ? std::string(bytes) : base::decode_utf8_lossy(bytes);
}

// The locked-down `docker run` words shared by both container paths.
std::vector<std::string> docker_run_head() {
  return {"run",           "--rm",           "-i", "--network", "bridge", "--cap-drop", "ALL", "--security-opt",
          "no-new-privileges"};
}

// The text of a failure to start the docker command.
std::string docker_start_error(std::string_view failure) { return fmt::format("启动 docker 失败: {}", failure); }

std::expected<base::CapturedOutput, std::string> run_docker(std::vector<std::string> arguments,
                                                            std::chrono::milliseconds limit) {
  // Only the Docker the policy found is run: no wider program lookup behind its back.
  const auto docker = sandbox::find_docker();
  if (!docker) return std::unexpected(docker_start_error("PATH 中没有 docker"));
  base::ProcessCommand command;
  command.program = docker->string();
  command.arguments = std::move(arguments);
  base::CaptureOptions options;
  options.timeout = limit;
  auto out = base::run_captured(std::move(command), options);
  if (!out) return std::unexpected(docker_start_error(out.error().message));
  return std::move(*out);
}

}  // namespace

bool uses_host_process(std::string_view tool_name) {
  return is_one_of(tools::normalize_legacy_tool_name(tool_name),
                   {"browser", "mcp_call", "computer", "fetch_url", "copy_website", "download_file", "capture_screen"});
}

bool non_shell_container_required(const config::AiConfig& config) {
  const auto& task = config.task;
  if (task.terminal.require_full_sandbox) return true;
  switch (task.non_shell_container) {
    case config::NonShellContainerMode::On: return true;
    case config::NonShellContainerMode::Off: return false;
    case config::NonShellContainerMode::Auto: break;
  }
  // "auto" asks for the container where the run is the unattended kind: a high definition-of-done
  // level, or the docker shell backend (with or without its sandbox). The docker sandbox alone is
  // the default of every installation and names no such run, so on its own it asks for nothing.
  return task.completion_criteria.level == config::DodLevel::High ||
         task.terminal.backend == config::TerminalBackend::Docker;
}

bool should_use_container(const config::AiConfig& config, std::string_view tool_name) {
  const auto name = tools::normalize_legacy_tool_name(tool_name);
  return (name == "fetch_url" || name == "download_file") && non_shell_container_required(config) &&
         sandbox::find_docker().has_value();
}

bool browser_container_ready(const config::AiConfig& config) {
  return sandbox::browser_container_available(config.browser);
}


std::optional<std::string> check_non_shell_container_policy(const config::AiConfig& config, std::string_view tool_name) {
  if (!uses_host_process(tool_name)) return std::nullopt;
  const std::string name(tools::normalize_legacy_tool_name(tool_name));
  const bool required = non_shell_container_required(config);
  const bool fetch_like = name == "fetch_url" || name == "download_file";
  if (!required) {
    if (fetch_like && sandbox::find_docker()) log::info(kToolIsolationLog, fmt::format("{}：auto 且 Docker 可用，优先容器路径", name));
    return std::nullopt;
  }
  if (name == "browser") {
    if (browser_container_ready(config)) return std::nullopt;
    return std::string(
        "task.non_shell_container=on（或 High DoD/无人值守）要求 browser 在容器内执行；请配置 browser.container_image（含 Node+Playwright+Chromium），或设 non_shell_container=off。");
  }
  if (fetch_like) {
    if (sandbox::find_docker()) return std::nullopt;
    return fmt::format(
        "task.non_shell_container=on（或 High DoD/无人值守）要求 {} 在容器内执行，但找不到 docker。请安装 Docker，或设 task.non_shell_container=off。",
        name);
  }
  return fmt::format(
      "task.non_shell_container=on（或 High DoD/无人值守）禁止宿主进程执行 {}（尚无容器路径）。请改用只读替代、设 non_shell_container=off，或等待容器化实现。",
      name);
}

std::expected<std::string, std::string> fetch_url_in_container(const config::AiConfig& config, std::string_view url,
                                                               std::uint64_t max_bytes) {
  if (auto error = url_scheme_error(url); !error.empty()) return std::unexpected(std::move(error));
  if (url.size() > 2048) return std::unexpected(std::string("URL 过长"));
  const auto image = std::string(base::trim_unicode_space(config.task.terminal.docker_image));
  if (!sandbox::is_valid_image_reference(image)) return std::unexpected(std::string("terminal.docker_image 未配置或含非法字符"));
  if (url.find('\'') != std::string_view::npos) return std::unexpected(std::string("URL 含非法字符"));

  const auto inner = fmt::format("curl -fsSL --max-time 20 --max-filesize {} {}", std::max<std::uint64_t>(max_bytes, 1024),
                                 base::sh_single_quote(url));
  auto arguments = docker_run_head();
  for (const char* word : {"--read-only", "--tmpfs", "/tmp:rw,nosuid,nodev,size=64m", "--pids-limit", "64"})
    arguments.emplace_back(word);
  arguments.insert(arguments.end(), {image, "bash", "-lc", inner});
  log::info(kToolIsolationLog, fmt::format("容器抓取：image={}", image));
  auto run = run_docker(std::move(arguments), kFetchRunLimit);
  if (!run) return std::unexpected(std::move(run).error());
  if (!run->status.success())
    return std::unexpected(fmt::format("容器 fetch 失败（status={}）: {}", status_text(run->status),
                                       base::prefix_chars(lossy(run->err), 400)));
  auto text = lossy(run->out);
  if (text.size() > max_bytes) {
    std::size_t cut = static_cast<std::size_t>(max_bytes);
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    text += "\n…(已截断)";
  }
  return text;
}

std::expected<void, std::string> download_in_container(const config::AiConfig& config, std::string_view url,
                                                       const fs::path& target) {
  if (auto error = url_scheme_error(url); !error.empty()) return std::unexpected(std::move(error));
  if (url.find('\'') != std::string_view::npos) return std::unexpected(std::string("URL 含非法字符"));
  const auto image = std::string(base::trim_unicode_space(config.task.terminal.docker_image));
  if (!sandbox::is_valid_image_reference(image)) return std::unexpected(std::string("terminal.docker_image 未配置或含非法字符"));
  if (!target.has_filename() || target.parent_path().empty()) return std::unexpected(std::string("下载目标无父目录"));
  const auto parent = target.parent_path();
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return std::unexpected(fmt::format("创建目录失败: {}", ec.message()));
  auto mount = fs::canonical(parent, ec);
  if (ec) mount = parent;
  const auto file_name = target.filename().string();
  if (!base::is_valid_utf8(file_name) || file_name.find_first_of("/\\'") != std::string::npos)
    return std::unexpected(std::string("非法文件名"));

  const auto inner = fmt::format("curl -fsSL --max-time 120 -o {} {}", base::sh_single_quote("/out/" + file_name),
                                 base::sh_single_quote(url));
  auto arguments = docker_run_head();
  arguments.insert(arguments.end(),
                   {"--pids-limit", "64", "-v", mount.string() + ":/out:rw", "-w", "/out", image, "bash", "-lc", inner});
  log::info(kToolIsolationLog, fmt::format("容器下载：image={} → {}", image, target.string()));
  auto run = run_docker(std::move(arguments), kDownloadRunLimit);
  if (!run) return std::unexpected(std::move(run).error());
  if (!run->status.success())
    return std::unexpected(fmt::format("容器 download 失败（status={}）: {}", status_text(run->status),
                                       base::prefix_chars(lossy(run->err), 400)));
  if (!fs::exists(target, ec)) return std::unexpected(std::string("容器下载未生成目标文件"));
  return {};
}

}  // namespace zelt::permissions
