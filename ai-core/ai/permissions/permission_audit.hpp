// The permission audit: an append-only JSON Lines file of the tenant tool policy's decisions
// (the permission hook's verdicts among them): which call was allowed, asked or denied, under which
// rule and tier, for which tenant, workspace, actor and project. A tenant other than "default"
// has its own file in its folder; every other line goes to the global file in the data
// directory's `ai` folder. Each file keeps one older generation, `permission_audit.jsonl.1`. The
// system never reads the file back. Any session thread may append; no lock is taken.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/permissions/auto_approval.hpp"
#include "ai/permissions/permission_hook.hpp"

namespace zelt::permissions {

// A file reaches its limit at 8 MiB and is then rotated before the next line.
inline constexpr std::uintmax_t kPermissionAuditRotateBytes = 8u * 1024u * 1024u;

// The audit file of `scope`: `<data>/tenants/<tenant_id>/ai/permission_audit.jsonl` for a tenant
// id that is neither empty nor "default" (and can stand as a folder name), else the global one.
// The folder of a tenant's own files: `<data>/ai` for "default" or "", else
// `<data>/tenants/<id>/ai` (an id that cannot name a folder: `<data>/ai`).
std::filesystem::path tenant_ai_dir(std::string_view tenant_id);

std::filesystem::path permission_audit_path(const std::optional<TenantScope>& scope);

// The global audit file's path as display text, whatever tenant is active.
std::string permission_audit_path_text();

// Appends one line for `decision`. In mode off only a tenant other than "default" is audited, and
// of its allows only those whose rule begins with "permission_hook_" or "tenant_". The line holds,
// in sorted key order: action, actor_id (null without a scope), args_digest (8 hex digits of the
// SHA-256 of the compact arguments), auto, level ("L0".."L4"), mode, permission_revision (null
// without a scope), project_key, reason (secrets masked, cut to 500 characters and "…"), remote,
// role (null without a scope), rule, tenant_id and workspace_id ("default" without a scope), tool
// (its consolidated name) and ts (local RFC 3339). A file of 8 MiB or more is rotated first. Never
// fails towards the caller: a line that cannot be built or written is lost after a WARN under
// `ai.permission_audit`.
void append_permission_audit(PermissionAutoMode mode, std::string_view tool, const nlohmann::json& args,
                             const PermissionDecision& decision,
                             const std::optional<std::filesystem::path>& project_root, bool remote,
                             const std::optional<TenantScope>& scope);

}  // namespace zelt::permissions
