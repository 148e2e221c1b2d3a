#include "ai/session/tool_exec/result_processing.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/provider/ledgers/usage_ledger.hpp"
#include "ai/secret_guard/secret_redaction.hpp"
#include "ai/secret_guard/secret_registration.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/session_usage.hpp"
#include "ai/session/tool_exec/failure_notes.hpp"
#include "ai/session/tool_exec/result_markers.hpp"
#include "ai/session/tool_exec/result_shapers.hpp"
#include "ai/tool_catalog/execute/ide_front_end.hpp"
#include "ai/tool_verify/completion_check.hpp"
#include "ai/tool_verify/tool_call_summary.hpp"
#include "ai/tool_verify/verification_output.hpp"
#include "base/file_bytes.hpp"
#include "base/file_time.hpp"
#include "base/hash.hpp"
#include "base/text_decoding.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"
#include "base/text_find.hpp"

namespace zelt::session {

namespace {

constexpr std::string_view kResultProcessingLog = "ai.tool";
constexpr std::size_t kInteractiveShapeLimit = 8000;
constexpr std::size_t kScheduledShapeLimit = 3500;
constexpr std::size_t kSpillFloor = 3000;

nlohmann::json parse_args(std::string_view text) {
  auto value = nlohmann::json::parse(text, nullptr, false);
  return value.is_discarded() ? nlohmann::json() : value;
}

std::string compact_args(const nlohmann::json& args) {
  try {
    return args.dump();
  } catch (const nlohmann::json::exception&) {
    return {};
  }
}

bool post_hook_set(const Session& session) {
  const auto& hooks = session.config.task.hooks;
  return hooks.enabled && !base::is_unicode_blank(hooks.post_tool);
}

using base::starts_with;

// "exit=N" on the first line with N a non-zero 32-bit decimal integer.
bool shell_exit_reports_failure(std::string_view text) {
  auto line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  line = base::trim_unicode_space(line);
  if (!starts_with(line, "exit=")) return false;
  auto number = base::trim_unicode_space(line.substr(5));
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  if (number.empty() || number.front() == '+') return false;
  std::int32_t code = 0;
  const auto* end = number.data() + number.size();
  const auto [ptr, ec] = std::from_chars(number.data(), end, code);
  if (ec != std::errc() || ptr != end) return false;
  return code != 0;
}

bool verification_reports_failure(std::string_view text) {
  // An exit code in the output decides; without one the failure markers of the first lines do.
  if (const auto code = verify::parse_exit_code(text)) return *code != 0;
  std::size_t at = 0;
  for (int line = 0; line < 4 && at <= text.size(); ++line) {
    const auto end = text.find('\n', at);
    const auto current = text.substr(at, end == text.npos ? text.npos : end - at);
    if (current.find("❌ 测试失败") != current.npos || current.find("❌ 存在诊断错误") != current.npos) return true;
    if (end == text.npos) break;
    at = end + 1;
  }
  return false;
}

struct Shaped {
  std::string text;
  std::uint64_t saved = 0;
};

Shaped shape_memory_fetch(const Session& session, std::string text) {
  const auto max_chars = session.config.memory.max_tool_result_chars;
  const std::size_t limit = max_chars > 8000 ? max_chars : 8000;
  const auto total = base::count_chars(text);
  if (total <= limit) return {std::move(text), 0};
  const auto head = base::prefix_chars(text, limit);
  auto shaped = session.in_english()
                    ? fmt::format("{}\n\n…(memory_fetch result too long, truncated to {}/{} chars;read the source file in "
                                  "offset/limit chunks with read_file)",
                                  head, limit, total)
                    : fmt::format("{}\n\n…（memory_fetch 结果过长已截断至 {}/{} 字符；请对原文件用 read_file offset/limit 分段读取）",
                                  head, limit, total);
  return {std::move(shaped), total - limit};
}

std::optional<std::string> source_path_of(const Session& session, const nlohmann::json& args) {
  std::optional<std::string> given;
  if (args.is_object()) {
    if (args.contains("path") && args["path"].is_string())
      given = args["path"].get<std::string>();
    else if (args.contains("paths") && args["paths"].is_array() && !args["paths"].empty() &&
             args["paths"].front().is_string())
      given = args["paths"].front().get<std::string>();
  }
  if (!given) return std::nullopt;
  const std::filesystem::path path(*given);
  if (path.is_absolute() || !session.config.project_root || session.config.project_root->empty()) return given;
  return (std::filesystem::path(*session.config.project_root) / path).string();
}

Shaped shape_file_result(Session& session, std::string_view name, const nlohmann::json& args, std::string text) {
  auto& services = services_of(session);
  const auto& memory = session.config.memory;
  const std::size_t limit = memory.read_inline_chars != 0
                                ? std::max(memory.max_tool_result_chars, memory.read_inline_chars)
                                : std::max<std::size_t>(memory.max_tool_result_chars, 8000);
  const std::size_t total = base::count_chars(text);
  const auto source = source_path_of(session, args);

  std::optional<std::pair<std::int64_t, std::uint64_t>> stamp;
  if (source && args.is_object() && args.contains("path") && args["path"].is_string()) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(*source, ec);
    const auto mtime = std::filesystem::last_write_time(*source, ec);
    // The stamp is the one the readers of stored copies compare against: Unix nanoseconds.
    if (const auto nanos = ec ? std::nullopt : base::unix_nanos_of_file_time(mtime))
      stamp = std::pair{*nanos, static_cast<std::uint64_t>(size)};
  }
  const auto preview = std::string(base::prefix_chars(text, total > limit ? std::min<std::size_t>(limit, 1200)
                                                                          : std::min<std::size_t>(total, 400)));

  std::optional<std::uint64_t> memory_id;
  if (memory.enabled) {
    std::string content = text;
    if (source) {
      if (auto bytes = base::read_file_bytes(*source); bytes && *bytes) {
        auto decoded = base::decode_text_auto(**bytes);
        if (decoded.text.size() > text.size()) content = std::move(decoded.text);
      }
    }
    // The stored copy may leave the machine (a remote memory server): it gets the same masking as
    // the tool message, so a read of a key file is never stored in clear.
    {
      const auto scope = secret_guard::secret_scope_guard(describe_result_source(name, args), false);
      mask_text_secrets(content, session.config.secret_guard);
    }
    memory_id = services.memory_spill_with_file(
        session, FileResultSpill{session.conversation_id, std::string(name), compact_args(args),
                                 source.value_or(std::string()), stamp, std::move(content)});
  }
  if (memory_id && source) {
    auto& cached = session.cached_file_results;
    if (cached.size() >= kMaxCachedFileResults) cached.erase(cached.begin(), cached.begin() + static_cast<std::ptrdiff_t>(cached.size() - kMaxCachedFileResults + 1));
    cached.push_back(CachedFileResult{*source, *memory_id, text.size(), session.round_counter});
  }

  if (total > limit && memory_id) {
    const auto hash = base::sha256_hex_full(text);
    auto note = session.in_english()
                    ? fmt::format("[tool result spilled · memory_id={0} · hash={1} · {2} chars]\nSummary:\n{3}\n…\nCall "
                                  "memory_fetch(memory_id={0}) for the full text, or read the source file with read_file "
                                  "offset/limit.",
                                  *memory_id, hash, total, preview)
                    : fmt::format("[工具结果已外置 · memory_id={0} · hash={1} · {2} 字符]\n摘要:\n{3}\n…\n需要全文时调用 "
                                  "memory_fetch(memory_id={0})；或对源文件用 read_file offset/limit 分段读。",
                                  *memory_id, hash, total, preview);
    const auto kept = base::count_chars(note);
    const std::uint64_t saved = total > kept ? total - kept : 0;
    log::info(kResultProcessingLog, fmt::format("大文件结果已外置 memory_id={}: 省 {} 字符", *memory_id, saved));
    return {std::move(note), saved};
  }
  if (total > limit) {
    auto spilled = services.spill_tool_result(session, name, std::move(text), memory.max_tool_result_chars, kSpillFloor);
    return {std::move(spilled.text), spilled.saved_chars};
  }
  if (memory_id) {
    log::info(kResultProcessingLog, fmt::format("文件结果内联返回 {} 字符（已缓存 memory_id={}）", total, *memory_id));
    auto kept = session.in_english()
                    ? fmt::format("{}\n\n(cached · memory_id={}, re-fetchable with memory_fetch)", text, *memory_id)
                    : fmt::format("{}\n\n（已缓存 · memory_id={}，可用 memory_fetch 重取）", text, *memory_id);
    return {std::move(kept), 0};
  }
  return {std::move(text), 0};
}

chat::ChatMessage append_tool_message(Session& session, const chat::ToolCall& call, std::string text) {
  auto message = tool_message(call, std::move(text));
  session.mutable_history().push_back(message);
  return message;
}

}  // namespace

chat::ChatMessage tool_message(const chat::ToolCall& call, std::string text) {
  chat::ChatMessage message;
  message.role = "tool";
  message.content = std::move(text);
  message.tool_call_id = call.id;
  message.name = call.function.name;
  return message;
}

bool result_reports_failure(std::string_view tool_name, std::string_view text) {
  if (tool_name == "run_shell_command" || tool_name == "terminal_command") return shell_exit_reports_failure(text);
  if (tool_name == "get_diagnostics" || tool_name == "run_project_tests") return verification_reports_failure(text);
  return false;
}

chat::ChatMessage process_tool_results(Session& session, const chat::ToolCall& call, tools::ToolCallResult result,
                                       const std::function<void(std::string)>& status) {
  auto& services = services_of(session);
  const auto& name = call.function.name;
  const auto args = parse_args(call.function.arguments);
  services.note_plan_tool_call(session, call.id, name, args);
  const bool tracing = session.config.task.session_trace;

  if (!result) {
    const auto& error = result.error();
    const auto display = provider::fmt_api_error(error);
    // A tool's own error already names the tool ("工具 `x` 错误: …"); the message names it once.
    const bool names_this_tool = error.kind == provider::ApiError::Kind::Tool && error.tool_name == name;
    auto message = fmt::format("工具 `{}` 执行失败：{}", name, names_this_tool ? error.message : display);
    mask_text_secrets(message, session.config.secret_guard);
    services.journal_tool_outcome(session, call.id, name, args, message, "error");
    log::warn(kResultProcessingLog, message);
    services.note_tool_outcome(session, name, args, message, false);
    if (tracing)
      services.trace_tool_call(session, name, call.id, secret_guard::redact_secrets_in_text(compact_args(args)), false);
    if (post_hook_set(session)) services.run_tool_hook(session, "post", name, compact_args(args), false);
    services.note_plan_step_result(session, call.id, name, false, base::prefix_chars(message, 60));
    const auto failure_class = classify_tool_error(error);
    services.record_tool_failure(session, failure_class, message);
    const auto note = choose_failure_note(session, name, error, failure_class, message);
    // The line names the call by what it did (as its confirmation did), not by the tool's whole
    // catalogue description.
    auto ui_line = fmt::format("{} ❌ {}", verify::summarize_tool_call(marker_dispatch_name(name, args), args).text,
                               display);
    session.mutable_ui_messages().push_back(chat::ui_text_message(chat::UiRole::System, ui_line));
    if (status) status(std::move(ui_line));
    auto appended = append_tool_message(session, call, std::move(message));
    if (note) session.pending_system_notes.push_back(*note);
    return appended;
  }

  std::string text = std::move(*result);
  // Markers are honoured only from the tools that produce them (result_markers.hpp).
  const auto dispatch_name = marker_dispatch_name(name, args);
  text = apply_image_marker(session, dispatch_name, std::move(text));
  const bool scheduled = session.scheduled_context.has_value();
  text = guard_tool_result_secrets(session.config.secret_guard, scheduled, name, args, std::move(text));
  if (auto handled = services.handle_session_control_marker(session, text, name)) {
    session.mutable_ui_messages().push_back(chat::ui_text_message(chat::UiRole::System, handled->for_user));
    text = std::move(handled->for_model);
  }
  if (auto requested = tools::pdf_export_request(name, text)) {
    session.app_actions.push_back(std::move(requested->action));
    text = std::move(requested->confirmation);
  }
  bool delegated = false;
  text = apply_delegation_markers(session, dispatch_name, call.id, std::move(text), delegated);
  text = apply_session_result_markers(session, dispatch_name, std::move(text));
  std::string summary;
  if (delegated)
    summary = "已委派";
  else if (!starts_with(text, "__TASK_BOARD__\n") && !starts_with(text, "__EXECUTION_PLAN__\n"))
    summary = std::string(base::prefix_chars(text, 60));
  if (!summary.empty()) services.note_plan_step_result(session, call.id, name, true, summary);
  log::info(kResultProcessingLog, fmt::format("✓ `{}` 执行成功", name));
  services.note_tool_outcome(session, name, args, text, true);
  if (const auto reason = verify::summarize_verification_result(name, text, true);
      reason && verify::completion_criteria_active(session.config.task.completion_criteria))
    session.pending_system_notes.push_back(fmt::format(
        "（验证环境不可用：{}。DoD 将放宽测试/诊断要求；请说明障碍、汇报已完成部分，勿反复重试验证。）", *reason));
  if (session.execution_plan)
    if (auto hint = services.plan_step_hint(session, name, args)) session.pending_system_notes.push_back(*hint);
  if (tracing)
    services.trace_tool_call(session, name, call.id, secret_guard::redact_secrets_in_text(compact_args(args)), true);
  if (post_hook_set(session)) services.run_tool_hook(session, "post", name, compact_args(args), true);

  if (!result_reports_failure(name, text))
    services.reset_tool_failures(session, name == "get_diagnostics" || name == "run_project_tests");
  else
    services.record_tool_failure(session, kFailureOther, fmt::format("工具 `{}` 返回了失败文本", name));

  if (name == "send_email" && scheduled && text.find("已通过配置的 SMTP 发送") != std::string::npos)
    session.email_sent = true;

  Shaped shaped;
  if (name == "memory_fetch")
    shaped = shape_memory_fetch(session, std::move(text));
  else if (name == "read_file" || name == "read_files_batch")
    shaped = shape_file_result(session, name, args, std::move(text));
  else {
    auto spilled = services.spill_tool_result(session, name, std::move(text),
                                              session.config.memory.max_tool_result_chars, kSpillFloor);
    shaped = {std::move(spilled.text), spilled.saved_chars};
  }
  if (shaped.saved > 0) {
    add_spill_tokens_saved(session, shaped.saved);
    log::info(kResultProcessingLog, fmt::format("结果已外置: {} 字符 → memory", shaped.saved));
  }
  auto final_text = fold_repeated_tool_result(session.history(), name, std::move(shaped.text));
  services.journal_tool_outcome(session, call.id, name, args, final_text, "ok");

  const auto trimmed = base::trim_unicode_space(final_text);
  if (!trimmed.empty() && !starts_with(trimmed, "已跳过（") && !starts_with(trimmed, "工具执行失败")) {
    if (session.seen_result_digests.insert(base::sha256_hex_full(trimmed)).second &&
        session.novel_result_count != std::numeric_limits<std::uint64_t>::max())
      ++session.novel_result_count;
  }
  return append_tool_message(session, call, std::move(final_text));
}

}  // namespace zelt::session
