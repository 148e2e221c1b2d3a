// Tool isolation: the tools that start processes on the host, other than the shell, are kept from
// doing so when the configuration demands a container (`task.non_shell_container`, the full
// sandbox requirement, or in "auto" a high definition-of-done level or the docker shell backend;
// the docker sandbox counts only together with that backend). The
// web-fetch and download tools have a container path that runs `curl` in a throw-away Docker
// container. Docker is started with an argument vector, never through a host shell: the URL is
// data, and only the inner command runs under the container's own `bash -lc`, with the URL single
// quoted. Log target "ai.tool_isolation". Any thread; the container calls block until Docker ends.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ai/config/ai_config.hpp"

namespace zelt::permissions {

// The tools under the policy, after legacy names are normalised: browser, mcp_call, computer,
// fetch_url, copy_website, download_file, capture_screen.
bool uses_host_process(std::string_view tool_name);

// Whether the configuration requires tools to run in a container.
bool non_shell_container_required(const config::AiConfig& config);

// True only for fetch_url and download_file when a container is required and Docker is found.
bool should_use_container(const config::AiConfig& config, std::string_view tool_name);

// `browser.container_image` passes the browser container test (sandbox::browser_container_available).
bool browser_container_ready(const config::AiConfig& config);


// Nothing lets the call proceed; a message refuses it.
std::optional<std::string> check_non_shell_container_policy(const config::AiConfig& config, std::string_view tool_name);

// The body fetched by `curl` in a container, at most `max_bytes` bytes (longer output is cut and
// marked), or the error message.
std::expected<std::string, std::string> fetch_url_in_container(const config::AiConfig& config, std::string_view url,
                                                               std::uint64_t max_bytes);

// Downloads `url` to `target` through a container that mounts the target's folder; creates that
// folder when missing. Nothing on success, else the error message.
std::expected<void, std::string> download_in_container(const config::AiConfig& config, std::string_view url,
                                                       const std::filesystem::path& target);

}  // namespace zelt::permissions
