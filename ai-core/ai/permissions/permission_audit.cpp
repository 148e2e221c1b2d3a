#include "ai/permissions/permission_audit.hpp"

#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "ai/secret_guard/secret_redaction.hpp"
#include "ai/tasks/project_key.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "base/hash.hpp"
#include "base/path_names.hpp"
#include "base/paths.hpp"
#include "base/record/json_lines.hpp"
#include "base/text_truncate.hpp"
#include "base/time.hpp"
#include "log/log.hpp"
#include "log/redaction.hpp"
#include "base/text_find.hpp"

namespace zelt::permissions {
namespace {

constexpr std::string_view kPermissionAuditLog = "ai.permission_audit";
constexpr std::size_t kReasonChars = 500;
constexpr std::string_view kFileName = "permission_audit.jsonl";

bool is_named_tenant(const std::optional<TenantScope>& scope) {
  return scope && !scope->tenant_id.empty() && scope->tenant_id != "default";
}

using base::starts_with;

}  // namespace

std::filesystem::path tenant_ai_dir(std::string_view tenant_id) {
  if (!tenant_id.empty() && tenant_id != "default") {
    if (auto folder = base::child_path(base::data_path("tenants"), tenant_id)) return *folder / "ai";
  }
  return base::data_path("ai");
}

std::filesystem::path permission_audit_path(const std::optional<TenantScope>& scope) {
  return (is_named_tenant(scope) ? tenant_ai_dir(scope->tenant_id) : base::data_path("ai")) / kFileName;
}

std::string permission_audit_path_text() { return (base::data_path("ai") / kFileName).string(); }

void append_permission_audit(PermissionAutoMode mode, std::string_view tool, const nlohmann::json& args,
                             const PermissionDecision& decision,
                             const std::optional<std::filesystem::path>& project_root, bool remote,
                             const std::optional<TenantScope>& scope) {
  if (mode == PermissionAutoMode::Off) {
    if (!is_named_tenant(scope)) return;
    if (decision.action == PermissionAction::Allow && !starts_with(decision.rule, "permission_hook_") &&
        !starts_with(decision.rule, "tenant_"))
      return;
  }

  const std::string masked = secret_guard::redact_secrets_in_text(decision.reason);
  nlohmann::json line = nlohmann::json::object();
  line["action"] = record::to_json(decision.action);
  line["args_digest"] = base::sha256_hex(compact_args_text(args));
  line["auto"] = decision.automatic;
  line["level"] = fmt::format("L{}", static_cast<int>(decision.tier));
  line["mode"] = record::to_json(mode);
  line["project_key"] = tasks::project_key(project_root);
  line["reason"] = base::count_chars(masked) > kReasonChars ? std::string(base::prefix_chars(masked, kReasonChars)) + "…"
                                                             : masked;
  line["remote"] = remote;
  line["rule"] = decision.rule;
  line["tool"] = std::string(tools::canonical_tool_name(tool));
  line["ts"] = base::local_rfc3339_at(std::chrono::system_clock::now());
  line["tenant_id"] = scope ? scope->tenant_id : std::string("default");
  line["workspace_id"] = scope ? scope->workspace_id : std::string("default");
  line["actor_id"] = scope ? nlohmann::json(scope->actor_id) : nlohmann::json(nullptr);
  line["role"] = scope ? nlohmann::json(scope->role) : nlohmann::json(nullptr);
  line["permission_revision"] = scope ? nlohmann::json(scope->permission_revision) : nlohmann::json(nullptr);

  std::string text;
  try {
    text = line.dump();
  } catch (const nlohmann::json::exception& e) {
    log::warn(kPermissionAuditLog, fmt::format("序列化失败: {}", e.what()));
    return;
  }

  const std::filesystem::path file = permission_audit_path(scope);
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);  // the append reports a failure
  (void)record::rotate_journal(file, kPermissionAuditRotateBytes - 1, record::rotated_journal_path(file));
  if (auto written = log::append_redacted_line(file, text); !written)
    log::warn(kPermissionAuditLog, fmt::format("写入失败: {}", written.error().message));
}

}  // namespace zelt::permissions
