#include "ai/permissions/permission_hook.hpp"

#include <chrono>

#include <fmt/format.h>

#include "base/process.hpp"
#include "base/record/record.hpp"
#include "base/text_case.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::permissions {
namespace {

constexpr std::string_view kHookLogTarget = "ai.permission_hook";
constexpr std::size_t kEnvArgsChars = 16000;

// Logs the failure; a denial with `deny_reason` when the hook fails closed, else no verdict.
std::optional<HookVerdict> fail(const PermissionHookSettings& settings, const std::string& message,
                                std::string deny_reason) {
  log::warn(kHookLogTarget, message);
  if (!settings.fail_closed) return std::nullopt;
  return HookVerdict{HookVerdictKind::Deny, std::move(deny_reason)};
}

// The first line of `out` that is not blank, without its carriage return; none without one.
std::optional<std::string> reply_line(std::string_view out) {
  while (!out.empty()) {
    const auto end = out.find('\n');
    std::string_view line = out.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!base::is_unicode_blank(line)) return std::string(line);
    if (end == std::string_view::npos) break;
    out.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::string string_member(const nlohmann::json& reply, const char* key) {
  if (!reply.is_object()) return {};
  const auto it = reply.find(key);
  if (it == reply.end() || !it->is_string()) return {};
  return std::string(base::trim_unicode_space(it->get_ref<const std::string&>()));
}

}  // namespace

std::string compact_args_text(const nlohmann::json& args) {
  try {
    return args.dump();
  } catch (const nlohmann::json::exception&) {
    return {};
  }
}

std::optional<HookVerdict> run_permission_hook(const PermissionHookSettings& settings, std::string_view tool,
                                               const nlohmann::json& args, const TenantScope& scope,
                                               const HookRunOptions& options) {
  if (base::is_unicode_blank(settings.command)) return std::nullopt;

  const std::string args_text = compact_args_text(args);
  nlohmann::json payload = nlohmann::json::object();
  payload["args"] = args;
  payload["scope"] = {{"tenant_id", scope.tenant_id},
                      {"workspace_id", scope.workspace_id},
                      {"actor_id", scope.actor_id},
                      {"role", scope.role},
                      {"permission_revision", scope.permission_revision}};
  payload["tool"] = std::string(tool);
  std::string payload_text;
  try {
    payload_text = payload.dump();
  } catch (const nlohmann::json::exception&) {
    // Arguments that cannot be written travel as null; the hook still learns the tool and scope.
    payload["args"] = nullptr;
    payload_text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }

  base::ProcessCommand command = base::hidden_command(options.shell);
  command.arg("-c").arg(settings.command);
  command.env("ZELT_TOOL", std::string(tool))
      .env("ZELT_TOOL_ARGS", std::string(base::prefix_chars(args_text, kEnvArgsChars)))
      .env("ZELT_PHASE", "permission")
      .env("ZELT_TENANT", scope.tenant_id)
      .env("ZELT_WORKSPACE", scope.workspace_id)
      .env("ZELT_ACTOR", scope.actor_id)
      .env("ZELT_ROLE", scope.role)
      .env("ZELT_REVISION", std::to_string(scope.permission_revision));
  command.stdin_mode = base::Stdio::pipe();
  command.stdout_mode = base::Stdio::pipe();
  command.stderr_mode = base::Stdio::pipe();

  const std::string program = command.program;
  const std::uint64_t limit_secs = settings.timeout_secs == 0 ? 1 : settings.timeout_secs;
  base::CaptureOptions capture;
  capture.input = std::move(payload_text);
  capture.timeout = std::chrono::seconds(limit_secs);
  auto run = base::run_captured(std::move(command), capture);
  if (!run) {
    // run_captured's start errors begin with the program; the others come from reading or waiting.
    const std::string& why = run.error().message;
    const std::string message = why.rfind(program + ":", 0) == 0 ? fmt::format("hook spawn 失败: {}", why)
                                                                 : fmt::format("hook wait 失败: {}", why);
    return fail(settings, message, message);
  }
  if (run->timed_out)
    return fail(settings, fmt::format("hook 超时 {}s（tool={}）", limit_secs, tool), "permission hook 超时");

  const std::string out = base::decode_utf8_lossy(run->out);
  const auto line = reply_line(out);
  if (!line)
    return fail(settings,
                fmt::format("hook 无输出（tool={}, status={}）", tool, base::exit_status_text(run->status)),
                "permission hook 无输出");
  auto reply = record::parse_json(*line);
  if (!reply)
    return fail(settings, fmt::format("hook 输出不是 JSON（tool={}）: {}", tool, reply.error().message),
                "permission hook 输出不是 JSON");

  const std::string word = base::ascii_lower(string_member(*reply, "decision"));
  std::string reason = string_member(*reply, "reason");
  if (word == "allow" || word == "approve" || word == "yes") return HookVerdict{HookVerdictKind::Allow, {}};
  if (word == "deny" || word == "reject" || word == "no")
    return HookVerdict{HookVerdictKind::Deny, reason.empty() ? std::string("租户权限 hook 拒绝") : std::move(reason)};
  if (word == "ask" || word == "confirm")
    return HookVerdict{HookVerdictKind::Ask,
                       reason.empty() ? std::string("租户权限 hook 要求确认") : std::move(reason)};
  return fail(settings, fmt::format("hook decision 未知（tool={}）: `{}`", tool, word),
              fmt::format("permission hook decision 未知: {}", word));
}

}  // namespace zelt::permissions
