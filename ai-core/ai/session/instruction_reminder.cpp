#include "ai/session/instruction_reminder.hpp"

#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "ai/session/project_instructions.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/tool_call_services.hpp"
#include "ai/session/tool_exec/tool_batch.hpp"
#include "log/log.hpp"

namespace zelt::session {
namespace {

constexpr std::string_view kInstructionReminderLog = "ai.project_doc";

std::optional<std::filesystem::path> project_root_of(const Session& session) {
  const auto& root = session.config.project_root;
  if (!root || root->empty()) return std::nullopt;
  return std::filesystem::path(*root);
}

void skip(Session& session, bool report, std::string_view reason) {
  auto& state = session.instruction_reminder;
  if (!report || state.skip_logged) return;
  state.skip_logged = true;
  log::info(kInstructionReminderLog, fmt::format("保鲜提醒跳过：{}", reason));
}

}  // namespace

const std::string_view kInstructionReminderText =
    "（系统提示：你本轮改动了项目文件。若项目指令文件（AGENTS.md / CLAUDE.md）里的目录结构、构建与测试命令、代码约定或常用工作流因此过时，请**当场**更新它（团队会话由 coordinator 直接写，不要委派）；只改必要项、保持 ≤100 行，**没有事实变化就不要动**。用户明确拒绝写它时，本会话不要再提醒。本提醒此后若干轮内不再出现。）";

void remind_instruction_file_freshness(Session& session, bool report) {
  const auto root = project_root_of(session);
  const bool task_run = session.scheduled_context.has_value();
  const bool declined = session.parked.project_doc_declined;
  const auto doc_absent = [&] { return !root || !project_instruction_file_exists(*root); };

  const bool wide = report || services_of(session).has_delegations_in_progress(session) ||
                    !session.pending_delegation_deliveries.empty();
  if (wide) {
    if (declined) return skip(session, report, "user_declined");
    if (task_run) return skip(session, report, "unattended");
    // Without an instruction file there is nothing to keep fresh; not worth a log line.
    if (doc_absent()) return;
  } else {
    if (!root || declined || task_run || doc_absent()) return;
    if (!touches_project_root(session.turn_tracking.evidence.written_files, *root)) return;
  }

  if (plan_gate_holds_side_effects(session)) return skip(session, report, "write_blocked");
  auto& state = session.instruction_reminder;
  const std::uint64_t round = session.model_reply_count;
  if (state.given && (round > state.round ? round - state.round : 0) < kInstructionReminderRounds)
    return skip(session, report, "cooldown");

  state.given = true;
  state.round = round;
  log::info(kInstructionReminderLog, "保鲜提醒已注入（本轮改了项目文件）");
  session.mutable_history().push_back(chat::text_message("user", std::string(kInstructionReminderText)));
}

void install_instruction_file_reminder() {
  update_tool_call_services([](ToolCallServices& services) {
    services.after_round = [](Session& session) { remind_instruction_file_freshness(session, false); };
  });
}

}  // namespace zelt::session
