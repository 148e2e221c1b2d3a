// The session's own tools and slash commands, the team rooms, the workflow runs and the task queue's seams.
#include "agent/cli/program_services.hpp"

#include <utility>

#include <memory>
#include <string>
#include <string_view>

#include "ai/automation/workflow_schedule_sync.hpp"
#include "ai/builtin_tools/workflow_tools.hpp"
#include "ai/scheduled_task/task_run.hpp"
#include "ai/session/automation_hook_prompt.hpp"
#include "ai/session/delegation/end_seams.hpp"
#include "ai/session/delegation/workflow_runtime.hpp"
#include "ai/session/tool_exec/admin_tool_wiring.hpp"
#include "ai/session/workflow_sync.hpp"
#include "ai/slash/slash_entry.hpp"
#include "ai/slash/slash_services.hpp"
#include "ai/tasks/notification_outbox.hpp"
#include "ai/tasks/notification_outbox_worker.hpp"
#include "ai/tasks/task_budget_usage.hpp"
#include "ai/tasks/task_confirm_queue.hpp"
#include "ai/tasks/task_scheduler.hpp"
#include "ai/team_im/chat_approval.hpp"
#include "ai/team_im/team_im_command.hpp"
#include "ai/team_im/team_notice.hpp"
#include "ai/team_im/team_role_check.hpp"
#include "ai/team_im/team_room_message.hpp"
#include "ai/team_im/team_route.hpp"
#include "ai/team_im/team_slash_services.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/evolution/self_config_candidates.hpp"
#include "ai/evolution/self_evolution_tool.hpp"
#include "ai/tool_catalog/execute/admin_tool_services.hpp"

namespace zelt::cli {

void install_team_and_task_services() {
  // The tools that ask the session to act, the self-configuration tools and the access requests.
  session::install_admin_tools();
  // Under self-evolution the agent's own configuration and persona changes become gated candidates.
  {
    tools::AdminToolServices services = *tools::admin_tool_services();
    // The tools take an error as its text.
    const auto text_outcome = [](Result<std::string> outcome) -> tools::TextOutcome {
      if (!outcome) return std::unexpected(std::move(outcome.error().message));
      return std::move(*outcome);
    };
    services.propose_config_candidate = [text_outcome](const config::AiConfig& config, std::string_view path,
                                                       const nlohmann::json& value) {
      return text_outcome(evolution::config_path_candidate(config, path, value));
    };
    services.propose_soul_candidate = [text_outcome](const config::AiConfig& config, std::string_view agent_id,
                                                     std::string_view field, std::string_view value) {
      return text_outcome(evolution::soul_field_candidate(config, agent_id, field, value));
    };
    services.propose_soul_reset_candidate = [text_outcome](const config::AiConfig& config, std::string_view agent_id) {
      return text_outcome(evolution::reset_soul_candidate(config, agent_id));
    };
    tools::install_admin_tool_services(std::move(services));
  }
  // The agent reads and drives self-evolution through its own tool.
  evolution::register_self_evolution_tool_bodies();
  // The persona prompt's guide to the external automation hook, from the configuration of the moment.
  session::install_automation_hook_prompt_section();
  // Lines of the IDE and web chats pass plan review answers and slash commands before a turn.
  slash::install_session_slash_handling();
  // Remote turns record their chat's message in its organisation's team room.
  team_im::install_team_room_recording();
  // Work-item changes post their notices into the team rooms and push them to notifying chats.
  team_im::install_team_notices();
  // The bots' pairing gate lets the chats of open organisation channels through.
  team_im::install_open_team_channel_gate();
  // The bots answer the team rooms' chat commands (/room, /bind, /pending, /approve, …).
  team_im::install_team_im_commands();
  // The approval cards of held-back task calls reach the chats that may approve them.
  team_im::install_approval_card_sender();
  // A session playing an organisation role calls only the tools the role lists.
  team_im::install_team_role_checks();
  // "/pair" works on the chat pairing store of the data directory; a remote chat's "/room" and a
  // room's log are the team rooms'.
  slash::install_slash_services(std::make_shared<team_im::TeamSlashServices>());
  // A session's workflow run moves on when a node's delegation ends: its result is recorded, the
  // nodes that became ready are delegated and the run file is saved.
  delegation::install_workflow_runtime(delegation::session_workflow_runtime());
  // The workflow tool's status reads the workflow state its session kept at its last sync.
  tools::builtin::install_workflow_state_source([](const tools::ToolContext& context) -> std::optional<std::string> {
    if (!context.session_id) return std::nullopt;
    return session::kept_workflow_state(*context.session_id);
  });
  // The task confirmation queue hashes a tool's consolidated name, so aliases are one call.
  tasks::install_confirm_tool_name_canonicaliser(
      [](std::string_view name) { return std::string(tools::canonical_tool_name(name)); });
  // Budget alerts go to the notification outbox, whose deliveries read the channel credentials
  // from the configuration of the moment.
  tasks::install_notification_enqueue(tasks::enqueue_notification);
  // Every scheduler poll keeps the scheduled-workflow tasks in step (at most once a minute).
  tasks::install_workflow_schedule_sync(automation::sync_workflow_schedules_periodic);
  tasks::install_notification_config_source([] { return config_store::current_ai_config(); });
  // A due task runs unattended: its own session, its calls settled by its run policy.
  tasks::install_task_run_starter(scheduled_task::run_task_thread);
}

}  // namespace zelt::cli
