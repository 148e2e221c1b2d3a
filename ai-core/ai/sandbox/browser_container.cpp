#include "ai/sandbox/browser_container.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "ai/sandbox/docker_probe.hpp"
#include "base/paths.hpp"
#include "base/process.hpp"
#include "base/utf8.hpp"

namespace zelt::sandbox {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStartScript =
    "PW=\"${PELORA_BROWSER_PLAYWRIGHT_PATH:-/usr/local/lib/node_modules/playwright}\"; mkdir -p /app/node_modules && "
    "cp /helper/browser-playwright.mjs /app/browser-playwright.mjs && ln -sfn \"$PW\" /app/node_modules/playwright && "
    "exec node /app/browser-playwright.mjs";

// A removal that hangs (a daemon that does not answer) must not hold the browser slot for ever.
constexpr std::chrono::seconds kRemoveLimit{30};

// An environment variable that is set and valid text.
std::optional<std::string> text_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !base::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// The docker client, its environment cleared down to what it needs to reach the daemon.
base::ProcessCommand docker_client() {
  const auto docker = find_docker();
  base::ProcessCommand command = base::hidden_command(docker ? docker->string() : std::string("docker"));
  command.clear_environment = true;
  for (const char* name : {"PATH", "DOCKER_HOST", "DOCKER_CONFIG", "DOCKER_CONTEXT"})
    if (auto value = text_variable(name)) command.env(name, *value);
  return command;
}

std::uint64_t nanos_since_epoch() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return since.count() < 0 ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

}  // namespace

bool is_valid_image_reference(std::string_view image) {
  const auto trimmed = base::trim_unicode_space(image);
  return !trimmed.empty() && std::all_of(trimmed.begin(), trimmed.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("+-./:_").find(c) != std::string_view::npos;
  });
}

bool browser_container_available(const config::BrowserSettings& settings) {
  return is_valid_image_reference(settings.container_image) &&
         (find_docker_executable("docker") || find_docker_executable("docker.exe"));
}

std::expected<fs::path, std::string> browser_output_folder() {
  const fs::path folder = base::data_dir() / "ai" / "browser-shots";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(fmt::format("创建 browser 容器输出目录失败: {}", ec.message()));
  auto canonical = fs::canonical(folder, ec);
  if (ec) return std::unexpected(fmt::format("解析 browser 输出目录失败: {}", ec.message()));
  return canonical;
}

std::expected<BrowserContainerCommand, std::string> build_container_command(const config::BrowserSettings& settings,
                                                                            const fs::path& helper_script) {
  auto output = browser_output_folder();
  if (!output) return std::unexpected(output.error());
  const std::string out_dir = output->string();
  BrowserContainerCommand result;
  result.name = fmt::format("pelora-browser-{}-{}", ::getpid(), nanos_since_epoch());
  std::string module_folder = "/usr/local/lib/node_modules";
  if (auto value = text_variable("PELORA_BROWSER_NODE_PATH"); value && !base::trim_unicode_space(*value).empty())
    module_folder = *value;

  base::ProcessCommand& command = result.command = docker_client();
  command.arguments = {"run",
                       "--rm",
                       "-i",
                       "--name",
                       result.name,
                       "--network",
                       "bridge",
                       "--cap-drop",
                       "ALL",
                       "--security-opt",
                       "no-new-privileges",
                       "--pids-limit",
                       "512",
                       "--memory",
                       "1g",
                       "--cpus",
                       "1",
                       "--read-only",
                       "--tmpfs",
                       "/tmp:rw,nosuid,nodev,size=512m,mode=1777",
                       "--tmpfs",
                       "/app:rw,nosuid,nodev,size=32m,mode=1777",
                       "-v",
                       fmt::format("{}:/helper/browser-playwright.mjs:ro", helper_script.string()),
                       "-v",
                       fmt::format("{}:{}:rw", out_dir, out_dir),
                       "-w",
                       "/app",
                       "-e",
                       fmt::format("HEADLESS={}", settings.headless ? "1" : "0"),
                       "-e",
                       "PELORA_BROWSER_CONTAINER=1",
                       "-e",
                       "TMPDIR=" + out_dir,
                       "-e",
                       "NODE_PATH=" + module_folder};
  for (const char* name : {"BROWSER_LOCALE", "PELORA_BROWSER_PLAYWRIGHT_PATH"})
    if (auto value = text_variable(name)) command.arg("-e").arg(fmt::format("{}={}", name, *value));
  command.arg(std::string(base::trim_unicode_space(settings.container_image)));
  command.arg("sh").arg("-lc").arg(std::string(kStartScript));
  return result;
}

void remove_browser_container(std::string_view name) {
  base::ProcessCommand command = docker_client();
  command.arg("rm").arg("-f").arg(std::string(name));
  base::CaptureOptions options;
  options.timeout = kRemoveLimit;
  (void)base::run_captured(std::move(command), options);
}

}  // namespace zelt::sandbox
