// The tool bodies the registry offers the model, and what they take from the layers above them.
#include "agent/cli/program_services.hpp"

#include <string>
#include <utility>

#include "agent/cli/forge_client_services.hpp"
#include "agent/cli/task_run_services.hpp"
#include "agent/cli/workspace_lease_services.hpp"
#include "agent/core/serve_records.hpp"
#include "ai/automation/automation_tools.hpp"
#include "ai/browser/browser_tools.hpp"
#include "ai/builtin_tools/builtin_tools.hpp"
#include "ai/builtin_tools/media_tools.hpp"
#include "ai/ingress/message_wording.hpp"
#include "ai/mcp/plugins/plugin_tools.hpp"
#include "ai/org_tool/org_tool.hpp"
#include "ai/remote/outbound_media.hpp"
#include "ai/report/problem_reports.hpp"
#include "ai/scheduled_task/reply_text_checks.hpp"
#include "ai/scheduled_task/task_tools.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/session/tool_exec/call_repetition.hpp"
#include "ai/tool_catalog/execute/custom_tool_store.hpp"
#include "ai/tool_catalog/execute/ide_front_end.hpp"
#include "ai/tool_catalog/execute/read_tools.hpp"
#include "ai/tool_catalog/execute/report_issue_tool.hpp"
#include "ai/tool_catalog/execute/small_tool_bodies.hpp"
#include "ai/tool_write/write_file_tool.hpp"
#include "log/log.hpp"
#include "memory/prompt/memory_context.hpp"
#include "memory/spill/file_spill_lookup.hpp"
#include "memory/store/org_memory_mirror.hpp"
#include "memory/tools/memory_tools.hpp"

namespace zelt::cli {

void install_tool_bodies() {
  tools::register_dispatcher_tool_bodies();
  tools::register_file_write_tool_bodies();
  // The backup, delegation-control and no-IDE bodies, the editor operations of approved calls, the
  // issue report and the custom tool operations; the stored and plugin custom tools come in.
  tools::register_small_tool_bodies();
  tools::register_ide_front_end_operations();
  tools::register_report_issue_tool_body();
  // Reports the model files are stored and delivered by the report settings; a failed thread
  // leaves its incident beside them.
  tools::install_report_submitter(report::submit_report);
  report::install_incident_recorder();
  tools::register_custom_tool_operation_bodies();
  // The installed tool plugins join the custom tools at this build and at every reload.
  mcp::install_plugin_tools();
  if (auto loaded = tools::reload_custom_tools(); !loaded) log::warn("ai.tool", loaded.error());
  tools::builtin::register_builtin_tool_bodies();
  // The forge tool and `git set_remote` reach the forges and the project's remotes through the
  // forge client; the model is offered them once every slot they need is filled.
  install_forge_client_services();
  // A generated file offered to the user follows the remote turn's reply to its chat.
  tools::builtin::install_media_offer_sink([](std::string path, std::string caption, tools::builtin::MediaOfferKind kind) {
    using tools::builtin::MediaOfferKind;
    const session::OutboundMediaKind outbound = kind == MediaOfferKind::Image   ? session::OutboundMediaKind::Image
                                                : kind == MediaOfferKind::Audio ? session::OutboundMediaKind::Audio
                                                                                : session::OutboundMediaKind::Video;
    remote::push_outbound_media({.path = std::move(path), .caption = std::move(caption), .kind = outbound});
  });
  automation::register_automation_tool_bodies();
  // The organisation tool: its writing actions on the approved road, the rest on the plain one.
  agent_org::register_org_tool_bodies();
  scheduled_task::register_task_tool_bodies();
  // A task run's tool calls are journalled in its ledger; its registry entry lets an interactive
  // write pre-empt it.
  install_task_run_services();
  // Writers of one workspace and merges into one repository take its lease in turn.
  install_workspace_lease_services();
  // A news task delivered by mail runs out of web searches: the tool batch reads the task prompt
  // with the task run's own text tests.
  session::install_task_prompt_readings({.is_news_briefing_task = scheduled_task::is_news_prompt,
                                         .asks_mail_delivery = scheduled_task::mentions_email_delivery});
  // The browser never reaches the agent's own server, wherever it listens now.
  browser::register_browser_tool_bodies([] { return core::resolve_serve_bind(); });
  memory::register_memory_tool_bodies();
  memory::install_memory_file_spill_lookup();
  // Every added or withdrawn organisation memory record is also a convention note of the memory
  // store, so that the ordinary note search finds it.
  memory::install_org_memory_mirror();
  // Small talk gets no memory recall; a question about conventions or earlier decisions gets the
  // knowledge hint.
  memory::install_message_classifiers(
      {.is_trivial_message = ingress::is_small_talk, .asks_about_conventions = ingress::asks_about_team_knowledge});
}

}  // namespace zelt::cli
