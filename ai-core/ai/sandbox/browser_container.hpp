// The browser helper in a locked-down Docker container: whether container mode applies, the
// `docker` command that starts the helper (no added capabilities, read-only root, bounded
// processes, memory and CPU, only the helper script and one output folder mounted), and the
// removal of a helper container by name. The docker client gets a cleared environment with only
// the variables it needs. Any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "ai/config/browser_settings.hpp"
#include "base/process_command.hpp"

namespace zelt::sandbox {

// A non-blank text (after trimming) of ASCII letters, digits and "+-./:_" only.
bool is_valid_image_reference(std::string_view image);

// `container_image` is a valid image reference and `docker` or `docker.exe` lies in a PATH folder.
bool browser_container_available(const config::BrowserSettings& settings);

struct BrowserContainerCommand {
  base::ProcessCommand command;
  std::string name;  // "pelora-browser-<pid>-<nanoseconds since the epoch>"
};

// The data directory's ai/browser-shots, created when missing, canonical.
std::expected<std::filesystem::path, std::string> browser_output_folder();

// The command that starts the helper script `helper_script` in a container of the configured
// image, and the container's name. Creates the output folder. Errors: "创建 browser 容器输出目录失败: …"
// and "解析 browser 输出目录失败: …" with the system's description.
std::expected<BrowserContainerCommand, std::string> build_container_command(const config::BrowserSettings& settings,
                                                                            const std::filesystem::path& helper_script);

// Runs `docker rm -f <name>` and waits for it (at most 30 seconds); its outcome is ignored.
void remove_browser_container(std::string_view name);

}  // namespace zelt::sandbox
