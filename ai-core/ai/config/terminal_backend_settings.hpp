// Where the shell tool runs commands and how tightly they are sandboxed, held under
// `task.terminal`: on this machine, in a container, or on another host over ssh, and which bare
// program names may run without the user's confirmation.
#pragma once

#include <string>
#include <vector>

#include "base/record/record.hpp"

namespace zelt::config {

enum class TerminalBackend { Local, Docker, Ssh };

constexpr auto record_words(record::of<TerminalBackend>) {
  return record::words<TerminalBackend>("TerminalBackend", "local", "docker", "ssh");
}

// The operating-system sandbox of the local backend: used when available with a warning
// otherwise, required, or never used.
enum class OsSandboxMode { Auto, On, Off };

constexpr auto record_words(record::of<OsSandboxMode>) {
  return record::words<OsSandboxMode>("OsSandboxMode", "auto", "on", "off");
}

// Every key defaults. The member initialisers are the whole-record default that task settings
// without `terminal` take (default_terminal_backend_settings()); a present object or array that
// lacks `docker_image` reads it as the empty text instead of "ubuntu:22.04", and the shell tool
// refuses the docker backend with an empty image. Texts are not checked here. Every key is
// always written.
struct TerminalBackendSettings {
  TerminalBackend backend = TerminalBackend::Local;
  std::string docker_image = "ubuntu:22.04";
  // Login name and host of the ssh backend.
  std::string ssh_target;
  std::string ssh_workdir;
  // Containers run locked down (no network, no added privileges, read-only root).
  bool docker_sandbox = true;
  // Delegated sub-agents run their commands on the docker backend.
  bool delegation_docker = false;
  OsSandboxMode os_sandbox = OsSandboxMode::Auto;
  bool os_sandbox_allow_network = false;
  // Refuse a command whose execution boundary is only partial.
  bool require_full_sandbox = false;
  // A bare program name not on the allow-list needs the user's confirmation.
  bool bare_binary_allowlist = true;
  // Further names for that allow-list, in file order with duplicates.
  std::vector<std::string> bare_binary_extra;

  bool operator==(const TerminalBackendSettings&) const = default;
};

constexpr auto record_fields(record::of<TerminalBackendSettings>) {
  using R = TerminalBackendSettings;
  using record::field;
  return record::describe<R>(
      "TerminalBackendSettings", record::defaults, field("backend", &R::backend),
      field("docker_image", &R::docker_image, record::default_with([] { return std::string(); })),
      field("ssh_target", &R::ssh_target), field("ssh_workdir", &R::ssh_workdir),
      field("docker_sandbox", &R::docker_sandbox), field("delegation_docker", &R::delegation_docker),
      field("os_sandbox", &R::os_sandbox), field("os_sandbox_allow_network", &R::os_sandbox_allow_network),
      field("require_full_sandbox", &R::require_full_sandbox),
      field("bare_binary_allowlist", &R::bare_binary_allowlist), field("bare_binary_extra", &R::bare_binary_extra));
}
ZELT_RECORD_CODEC_DECLARE(TerminalBackendSettings);

// The record that task settings without a `terminal` key hold: the member initialisers, with the
// image "ubuntu:22.04".
inline TerminalBackendSettings default_terminal_backend_settings() { return TerminalBackendSettings{}; }

}  // namespace zelt::config
