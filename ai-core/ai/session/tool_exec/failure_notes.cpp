#include "ai/session/tool_exec/failure_notes.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/text_case.hpp"

namespace zelt::session {

namespace {

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != text.npos; });
}

}  // namespace

std::uint8_t classify_tool_error(const provider::ApiError& error) {
  using Kind = provider::ApiError::Kind;
  switch (error.kind) {
    case Kind::Network:
    case Kind::RateLimited: return kFailureNetwork;
    case Kind::Auth:
    case Kind::Permission: return kFailurePermission;
    case Kind::Cancelled: return kFailureOther;
    default: break;
  }
  const auto text = base::ascii_lower(provider::fmt_api_error(error));
  if (contains_any(text, {"permission", "权限", "denied"})) return kFailurePermission;
  if (contains_any(text, {"timeout", "timed out", "超时"})) return kFailureTimeout;
  if (contains_any(text, {"connection", "network", "dns", "连接失败"})) return kFailureNetwork;
  if (contains_any(text, {"invalid", "schema", "missing", "参数", "validation"})) return kFailureInvalid;
  return kFailureOther;
}

std::string failure_hint_text(const ToolFailureCounts& counts, const ReflexionLimits& limits,
                              std::string_view tool_name, std::string_view error_text,
                              std::uint8_t failure_class) {
  std::string hint;
  switch (failure_class) {
    case kFailurePermission:
      hint = fmt::format(
          "（系统提示：工具 `{}` 因权限不足被拒绝：{}。请向用户说明需要在「AI 设置 → 权限」中开启相应权限，不要重复调用同一工具。）",
          tool_name, error_text);
      break;
    case kFailureTimeout:
    case kFailureNetwork:
      hint = fmt::format("⚠️ 工具 `{}` 因网络/超时失败（第 {}/{} 次）。\n{}\n请稍后重试或换用其他工具。", tool_name,
                         counts.failures, limits.max_retries, error_text);
      break;
    case kFailureInvalid:
      hint = fmt::format("⚠️ 工具 `{}` 参数或结果校验失败。\n{}\n请调整参数后重试，不要用相同参数重复调用。", tool_name,
                         error_text);
      break;
    default:
      hint = fmt::format(
          "⚠️ 上一步工具调用 `{}` 失败（第 {}/{} 次重试）。\n错误信息：{}\n请分析失败原因，调整参数或换用其他工具后重试。\n如果连续失败 {} 次将停止此步骤。",
          tool_name, counts.failures, limits.max_retries, error_text, limits.max_consecutive_failures);
      break;
  }
  hint += fmt::format(
      "\n\n可选下一步（直接回复即可）：\n1. 重试（换参数或稍后再试 `{}`）\n2. 换方案（用其他工具/路径达成同一目标）\n3. 取消本步，先汇报已完成部分\n4. 需要我说明失败原因后再决定\n5. 暂停，等你补充材料或权限后再继续",
      tool_name);
  return hint;
}

std::optional<std::string> choose_failure_note(Session& session, std::string_view tool_name,
                                               const provider::ApiError& error, std::uint8_t failure_class,
                                               std::string_view message) {
  auto& services = services_of(session);
  const auto display = provider::fmt_api_error(error);
  if ((tool_name == "run_project_tests" || tool_name == "get_diagnostics") &&
      services.verification_reflection_active(session)) {
    // Whether the environment itself is unavailable is the write verification's answer; until it
    // is built every failure reads as code to fix.
    (void)message;
    return fmt::format(
        "（系统提示：`{0}` 未通过。请根据上方错误输出修复代码，然后再次调用 {0} 验证。如果验证环境不可用或无法运行，请**明确说明具体障碍**，并汇报当前已完成的部分；不要因为验证不通过就笼统拒绝或直接放弃任务。）",
        tool_name);
  }
  const auto counts = services.tool_failure_counts(session);
  const auto& limits = session.reflexion_limits;
  if (failure_class == kFailurePermission)
    return failure_hint_text(counts, limits, tool_name, display, failure_class);
  if (counts.streak >= limits.max_consecutive_failures) {
    services.reset_failure_count(session);
    return fmt::format("🚫 连续失败 {} 次，已达到上限。请根据已获取的信息回答用户，或向用户说明遇到的问题。", counts.streak);
  }
  if (tool_name == "send_email" && display.find("body_file") != std::string::npos &&
      (display.find("不存在") != std::string::npos || display.find("not found") != std::string::npos))
    return std::string(
        "（系统提示：body_file 尚不存在。请**先单独一轮**调用 write_file(path=\".zelt-agent/digest.md\", content=完整正文)，待工具返回成功后再调用 send_email(body_file=\".zelt-agent/digest.md\")；禁止同批并行。）");
  // A limit of N retries gives N hints, "1/N" to "N/N"; the failure after the last retry gets none.
  if (counts.failures <= limits.max_retries)
    return failure_hint_text(counts, limits, tool_name, display, failure_class);
  return std::nullopt;
}

}  // namespace zelt::session
