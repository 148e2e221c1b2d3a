// The user's permission switches for the agent's tools, held under the configuration key
// `permissions`: files and the project, shell commands and sudo, application control, web
// search, sensitive memory, a mode per tool, the shell security policy and the write prefixes.
//
// Missing keys and the record default differ on purpose: a present `permissions` object that
// leaves out `app` (or `app.control`) reads control as true, and one that leaves out `network`
// (or `network.web_search`) reads web search as true, while the configuration built from
// defaults holds both false. `system.sudo` is the exception: a missing `sudo` reads as false like
// the record default, so a trimmed or older file never switches sudo on by leaving it out.
#pragma once

#include <string>
#include <vector>

#include "ai/config/security_policy_settings.hpp"
#include "base/record/record.hpp"

namespace zelt::config {

// Both keys are required.
struct FilePermission {
  bool read = true;
  bool write = false;

  bool operator==(const FilePermission&) const = default;
};

constexpr auto record_fields(record::of<FilePermission>) {
  using R = FilePermission;
  return record::describe<R>("FilePermission", record::field("read", &R::read), record::field("write", &R::write));
}
ZELT_RECORD_CODEC_DECLARE(FilePermission);

// The same keys as FilePermission, for the project's files; only the name in errors differs.
struct ProjectPermission {
  bool read = true;
  bool write = false;

  bool operator==(const ProjectPermission&) const = default;
};

constexpr auto record_fields(record::of<ProjectPermission>) {
  using R = ProjectPermission;
  return record::describe<R>("ProjectPermission", record::field("read", &R::read), record::field("write", &R::write));
}
ZELT_RECORD_CODEC_DECLARE(ProjectPermission);

// `shell` is required. `sudo_password` is a secret (settings_secret_fields.hpp), handed to sudo
// through an askpass program; empty means sudo must work without one. It is written only when
// not empty.
struct SystemPermission {
  bool shell = false;
  bool sudo = false;
  std::string sudo_password;

  bool operator==(const SystemPermission&) const = default;
};

constexpr auto record_fields(record::of<SystemPermission>) {
  using R = SystemPermission;
  using record::default_value;
  using record::field;
  return record::describe<R>("SystemPermission", field("shell", &R::shell), field("sudo", &R::sudo, default_value),
                             field("sudo_password", &R::sudo_password, default_value, record::skip_if_empty));
}
ZELT_RECORD_CODEC_DECLARE(SystemPermission);

// Controlling the application (opening tabs, projects and the like). The initialiser is what
// `{}` and `[]` read; the permission set's own default holds false.
struct AppPermission {
  bool control = true;

  bool operator==(const AppPermission&) const = default;
};

constexpr auto record_fields(record::of<AppPermission>) {
  return record::describe<AppPermission>("AppPermission", record::defaults,
                                         record::field("control", &AppPermission::control));
}
ZELT_RECORD_CODEC_DECLARE(AppPermission);

// Using the web search tool; as AppPermission, `{}` reads true.
struct NetworkPermission {
  bool web_search = true;

  bool operator==(const NetworkPermission&) const = default;
};

constexpr auto record_fields(record::of<NetworkPermission>) {
  return record::describe<NetworkPermission>("NetworkPermission", record::defaults,
                                             record::field("web_search", &NetworkPermission::web_search));
}
ZELT_RECORD_CODEC_DECLARE(NetworkPermission);

// Reading memory marked sensitive (passwords, keys and the like).
struct MemoryPermission {
  bool sensitive_read = false;

  bool operator==(const MemoryPermission&) const = default;
};

constexpr auto record_fields(record::of<MemoryPermission>) {
  return record::describe<MemoryPermission>("MemoryPermission", record::defaults,
                                            record::field("sensitive_read", &MemoryPermission::sensitive_read));
}
ZELT_RECORD_CODEC_DECLARE(MemoryPermission);

// A tool's mode: allowed, asked for the user's confirmation, or refused. Stored capitalised.
enum class ToolPermissionMode { Allow, Confirm, Deny };

constexpr auto record_words(record::of<ToolPermissionMode>) {
  return record::words<ToolPermissionMode>("ToolPermissionMode", "Allow", "Confirm", "Deny");
}

// One per-tool mode; both keys required. Several entries for one tool are all kept, in file order.
struct ToolPermissionOverride {
  std::string tool_name;
  ToolPermissionMode mode = ToolPermissionMode::Confirm;

  bool operator==(const ToolPermissionOverride&) const = default;
};

constexpr auto record_fields(record::of<ToolPermissionOverride>) {
  using R = ToolPermissionOverride;
  return record::describe<R>("ToolPermissionOverride", record::field("tool_name", &R::tool_name),
                             record::field("mode", &R::mode));
}
ZELT_RECORD_CODEC_DECLARE(ToolPermissionOverride);

// `file`, `project` and `system` are required; the member initialisers are the record default of
// a configuration built without a file. `tool_overrides` and `allowed_write_prefixes` are left out
// in writing when empty.
struct PermissionSet {
  FilePermission file{.read = true, .write = false};
  ProjectPermission project{.read = true, .write = false};
  SystemPermission system{};
  AppPermission app{.control = false};
  NetworkPermission network{.web_search = false};
  std::vector<ToolPermissionOverride> tool_overrides;
  SecurityPolicySettings security{};
  MemoryPermission memory{};
  // When not empty, writes are allowed only under one of these prefixes. Kept exactly as written
  // (no normalisation here); whoever applies them must compare normalised paths by whole
  // components, never by a prefix of the text, so "/work/a" does not admit "/work/ab".
  std::vector<std::string> allowed_write_prefixes;
  // The user chose this set; role presets are not applied over it.
  bool user_customized = false;

  bool operator==(const PermissionSet&) const = default;
};

constexpr auto record_fields(record::of<PermissionSet>) {
  using R = PermissionSet;
  using record::default_value;
  using record::default_with;
  using record::field;
  using record::skip_if_empty;
  return record::describe<R>(
      "PermissionSet", field("file", &R::file), field("project", &R::project), field("system", &R::system),
      field("app", &R::app, default_with([] { return AppPermission{}; })),
      field("network", &R::network, default_with([] { return NetworkPermission{}; })),
      field("tool_overrides", &R::tool_overrides, default_value, skip_if_empty),
      field("security", &R::security, default_value), field("memory", &R::memory, default_value),
      field("allowed_write_prefixes", &R::allowed_write_prefixes, default_value, skip_if_empty),
      field("user_customized", &R::user_customized, default_value));
}
ZELT_RECORD_CODEC_DECLARE(PermissionSet);

}  // namespace zelt::config
