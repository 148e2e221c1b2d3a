// The stores' seams: conversations and their journals, the memory backend and its sweeps, the console's e-mail and channel operations.
#include "agent/cli/program_services.hpp"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/commands/config_command.hpp"
#include "agent/server/memory_api/memory_api_router.hpp"
#include "agent/server/task_scheduler_loop.hpp"
#include "ai/builtin_tools/email_tools.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/conversation/conversation_snapshot.hpp"
#include "ai/conversation_fts/fts_index.hpp"
#include "ai/remote/http/channel_actions.hpp"
#include "ai/remote/http/remote_channels.hpp"
#include "ai/scheduled_task/reply_text_checks.hpp"
#include "ai/session/session_services.hpp"
#include "ai/tool_catalog/execute/extension_invocation.hpp"
#include "ai/web_console/console_services.hpp"
#include "ai/web_console/ui_journal.hpp"
#include "mail/email_extension.hpp"
#include "mail/email_settings_check.hpp"
#include "memory/dreaming/dreaming.hpp"
#include "memory/dreaming/dreaming_start.hpp"
#include "memory/store/memory_backend.hpp"
#include "memory/store/memory_operations.hpp"

namespace zelt::cli {

void install_store_services() {
  // Saved and deleted conversations keep their full-text rows current.
  conversation::ConversationStoreHooks store_hooks;
  conversation_fts::add_fts_store_hooks(store_hooks);
  // A saved snapshot takes its messages out of the conversation's UI journal; a deleted
  // conversation takes the journal with it.
  store_hooks.prune_ui_messages = [](std::string_view id, const std::vector<std::string>& msg_ids) {
    web_console::compact_ui_journal(id, std::set<std::string, std::less<>>(msg_ids.begin(), msg_ids.end()));
  };
  store_hooks.remove_ui_messages = [](std::string_view id) { web_console::remove_ui_journal(id); };
  // A reloaded conversation replays what its journal holds beyond the snapshot.
  session::install_ui_journal_reader([](std::string_view id) { return web_console::read_ui_journal(id); });
  conversation::install_conversation_store_hooks(std::move(store_hooks));

  // The health report opens the memory backend of the configuration it checks (the local store
  // or another agent server's memory API) and reads its counts.
  commands::install_memory_status_probe(
      [](const config::AiConfig& config) -> Result<std::optional<commands::MemoryCounts>> {
        const memory::MemoryBackend backend = ZELT_TRY(memory::open_memory_backend_from_config(config));
        const memory_store::MemoryStatus status = ZELT_TRY(memory::memory_store_status(backend));
        return commands::MemoryCounts{status.chunk_count, status.spill_count};
      });

  // The memory API's two dreaming routes run a forced sweep and show the status with the
  // configuration of the moment; the scheduling process's cycles may start the automatic sweep.
  memory_api::install_dreaming_services(
      {.run_forced_sweep = []() -> Result<memory_api::DreamingSweepCounts> {
         const memory::DreamingSummary s =
             ZELT_TRY(memory::run_dreaming_sweep(config_store::current_ai_config(), true));
         return memory_api::DreamingSweepCounts{s.light, s.rem, s.deep, s.staged};
       },
       .format_status = [] { return memory::format_dreaming_status(config_store::current_ai_config()); }});
  server::install_dreaming_tick(memory::maybe_start_dreaming);

  // The settings page's e-mail test connects to both servers with the passwords in the clear;
  // the e-mail extension's commands read the configuration of the moment.
  web_console::update_console_services([](web_console::ConsoleServices& services) {
    // A save or the channels page starts the channels not yet running; the listener only at
    // server start.
    services.start_remote_channels = [](const config::AiConfig& config, const web_console::RemoteChannelStart& start) {
      return remote_http::start_remote_channels(config, remote_http::RemoteStartOptions{start.port, false});
    };
    services.run_channel_action = remote_http::run_channel_action;
    services.test_email_connection = [](const config::AiConfig& config) {
      return mail::test_email_connection(config.email, config_store::smtp_password_plain(config),
                                         config_store::imap_password_plain(config));
    };
  });
  // A task run's mail is judged by the task runner's rule before it is sent.
  tools::builtin::install_scheduled_mail_body_check(scheduled_task::is_inadequate_email_body);
  tools::install_email_extension([](std::string_view command) {
    return mail::run_email_extension_command(command, [] {
      const config::AiConfig config = config_store::current_ai_config();
      return mail::MailSettingsInClear{config.email, config_store::smtp_password_plain(config),
                                       config_store::imap_password_plain(config)};
    });
  });
}

}  // namespace zelt::cli
