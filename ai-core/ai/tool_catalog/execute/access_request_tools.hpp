// The tools through which the model asks for more access: a tool it may not use yet, a directory
// outside the authorised roots, a permission category, and the listing of the categories. On the
// dispatcher's road none of them grants anything: each checks the request, answers at once when
// nothing needs granting and otherwise returns a request text for the user's confirmation (the
// approved road carries out an approved directory or permission request).
//
// Thread-safety: any thread; registration at start-up.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::tools {

// The directory a `path` argument names: trimmed, a leading "~" expanded to the home folder, a
// relative path joined to the workspace root (error "请提供绝对路径，或先设置工作目录后再使用相对
// 路径: {text}" without one), then normalised lexically ("." dropped, ".." removing the component
// before it) and required to be an existing directory ("不是有效目录: {path}").
std::expected<std::filesystem::path, std::string> resolve_directory_argument(std::string_view text,
                                                                             const ToolContext& context);

// A directory request as both roads read it: the resolved directory, whether it should become
// the active root (`set_active`, true unless false) and whether it is authorised already. The
// refusal text of a missing `path` or an unusable directory.
struct DirectoryRequest {
  std::filesystem::path directory;
  bool set_active = true;
  bool authorised = false;
};
std::expected<DirectoryRequest, std::string> read_directory_request(const ToolBodyCall& call);

ToolBodyOutcome request_access_body(const ToolBodyCall& call);
ToolBodyOutcome request_directory_access_body(const ToolBodyCall& call);
ToolBodyOutcome request_security_permission_body(const ToolBodyCall& call);
ToolBodyOutcome list_security_policies_body(const ToolBodyCall& call);

// Registers the four bodies on the dispatcher's road (the permission-category bodies only while
// the permission services are installed). Idempotent; call at start-up.
void register_access_request_tool_bodies();

}  // namespace zelt::tools
