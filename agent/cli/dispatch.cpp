#include "agent/cli/dispatch.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include <fmt/format.h>

#include "agent/cli/agent_main.hpp"
#include "agent/cli/cli_tree.hpp"
#include "agent/cli/inline_commands.hpp"
#include "agent/cli/update_commands.hpp"
#include "agent/commands/account_commands.hpp"
#include "agent/commands/config_command.hpp"
#include "agent/commands/control_commands.hpp"
#include "agent/commands/init_guide.hpp"
#include "agent/commands/org_cli.hpp"
#include "agent/commands/panel_command.hpp"
#include "agent/commands/web_doctor.hpp"
#include "agent/commands/serve_command.hpp"
#include "agent/commands/server_client_commands.hpp"
#include "agent/commands/tools_cli.hpp"
#include "agent/core/key_set.hpp"
#include "agent/core/update/auto_update.hpp"
#include "agent/core/usage_heartbeat.hpp"
#include "agent/core/version_handover.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/terminal/session_listing.hpp"
#include "ai/terminal/terminal_chat.hpp"
#include "ai/terminal_tui/terminal_ui.hpp"
#include "base/overloaded.hpp"
#include "memory/dreaming/dreaming.hpp"

namespace zelt::cli {

namespace {

// ---- One function per row of the dispatch table. Wiring a handler means replacing the body of
// ---- its row with the call of the subsystem's operation.

commands::ServeRequest serve_request(const Serve& c) {
  return commands::ServeRequest{.bind = c.bind,
                                .token = c.token,
                                .admin_token = c.admin_token,
                                .tls_cert = c.tls_cert,
                                .tls_key = c.tls_key,
                                .tls_client_ca = c.tls_client_ca,
                                .no_tls = c.no_tls,
                                .no_openai_gateway = c.no_openai_gateway};
}

Result<void> run(const Serve& c) {
  if (c.tls_cert.has_value() != c.tls_key.has_value())
    return std::unexpected(Error("请同时指定 --tls-cert 与 --tls-key"));
  if (c.detach) return commands::run_serve_detach(serve_request(c));
  // The first load gives the installation its id; done here once, so the heartbeat and the
  // auto-update thread do not each make one at the same moment.
  (void)core::load_update_settings();
  core::spawn_usage_heartbeat(1, std::string(kProgramVersion));
  Result<void> served = commands::run_serve_command(serve_request(c));
  // An applied update shut the server down gracefully; the process now becomes the new version.
  // When it cannot, it ends as below: its detached threads still run, so never through the
  // program's static teardown.
  if (core::switch_after_shutdown_requested()) core::restart_in_place();
  // The server saved every session and its queued saves before it returned; the threads it
  // detached (connections' helpers, heartbeats, bots, the outbox) may still be running.
  end_with_threads_running(served);
}

Result<void> run(const Install& c) { return commands::run_install(c.bind, c.aliases, c.autostart, c.start); }
Result<void> run(const Uninstall&) { return commands::run_uninstall(); }
Result<void> run(const Status&) { return commands::run_status(); }
Result<void> run(const Ai& c) {
  return terminal::run_terminal_chat(
      {.agent = c.agent, .model = c.model, .resume = c.resume, .org = c.org, .yes = c.yes, .tui = c.tui}, c.message,
      terminal_tui::terminal_context_with_tui());
}
// A failure writes its message (no "Error: ", no quotes) to standard error and ends the process
// with its kind's number + 1.
Result<void> run(const Org& c) {
  auto done = commands::run_org_command(c.command);
  if (done) return {};
  std::fflush(stdout);
  fmt::print(stderr, "{}\n", done.error().message);
  std::fflush(stderr);
  std::exit(static_cast<int>(done.error().kind) + 1);
}

// Writes a handler's text to standard output.
Result<void> print_output(const Result<std::string>& text) {
  if (!text) return std::unexpected(text.error());
  std::fwrite(text->data(), 1, text->size(), stdout);
  return {};
}

Result<void> run(const Sessions& c) { return print_output(terminal::sessions_command_text(c.agent, c.all)); }
Result<void> run(const Resume& c) {
  return terminal::resume_terminal_chat({.agent = c.agent, .model = c.model, .yes = c.yes, .tui = c.tui}, c.id,
                                        c.message, terminal_tui::terminal_context_with_tui());
}

Result<void> run(const Config& c) {
  return std::visit(base::Overloaded{
                        [](const ConfigCommand::Path& p) { return print_output(commands::run_config_path(p.project)); },
                        [](const ConfigCommand::Get& g) {
                          return print_output(commands::run_config_get(g.key, g.project));
                        },
                        [](const ConfigCommand::Set& s) {
                          return print_output(commands::run_config_set(s.key, s.value, s.project));
                        },
                        [](const ConfigCommand::Doctor&) { return print_output(commands::run_config_doctor()); },
                        [](const ConfigCommand::Init& i) { return print_output(commands::run_config_init(i.project)); },
                    },
                    c.command.command);
}

Result<void> run(const Memory& c) {
  const auto dreaming = [](const auto& command) -> Result<std::string> {
    using C = std::decay_t<decltype(command)>;
    const config::AiConfig config = config_store::current_ai_config();
    if constexpr (std::is_same_v<C, MemoryCommand::Status>) {
      return memory::format_dreaming_status(config) + "\n";
    } else if constexpr (std::is_same_v<C, MemoryCommand::Dream>) {
      const memory::DreamingSummary s = ZELT_TRY(memory::run_dreaming_sweep(config, command.force));
      return fmt::format("梦境扫掠完成: Light={} REM={} Deep={} staged={} transcripts={}\n", s.light, s.rem, s.deep,
                         s.staged, s.transcripts);
    } else {
      const memory::DreamingSummary s = ZELT_TRY(memory::promote_dream_staging(config));
      return fmt::format("已晋升 {} 条 staging 条目\n", s.deep);
    }
  };
  return std::visit([&](const auto& command) { return print_output(dreaming(command)); }, c.command.command);
}

Result<void> run(const Init& c) {
  commands::InitOptions options;
  options.bind = c.bind;
  options.token = c.token.value_or("");
  options.admin_token = c.admin_token.value_or("");
  options.generate_tokens = c.generate_tokens;
  options.tls = c.tls ? commands::TlsChoice::On : commands::TlsChoice::Unspecified;
  options.no_tls = c.no_tls;
  options.generate_tls = c.generate_tls;
  if (c.tls_cert) options.tls_cert = c.tls_cert->string();
  if (c.tls_key) options.tls_key = c.tls_key->string();
  options.open = c.open;
  options.autostart = c.autostart;
  options.interactive = c.interactive;
  options.no_interactive = c.no_interactive;
  return commands::run_init(std::move(options), commands::InitInput{stdin, ::isatty(STDIN_FILENO) == 1});
}
Result<void> run(const Info&) { return run_info_command(); }
// `ping` and `doctor` end the process with 0 or 1 themselves once built in.
Result<void> run(const Ping& c) {
  const bool answered = commands::run_ping_command(c.url);
  std::fflush(stdout);
  std::exit(answered ? 0 : 1);
}
Result<void> run(const Doctor&) {
  const bool passed = commands::run_web_doctor();
  std::fflush(stdout);
  std::exit(passed ? 0 : 1);
}

Result<void> run(const Account& c) {
  const commands::AccountEnvironment env = commands::account_environment(std::string(kProgramVersion));
  return std::visit(base::Overloaded{
                        [&](const AccountCommand::Login& l) {
                          return commands::account_login(l.url, l.account, l.token, env);
                        },
                        [&](const AccountCommand::Device& d) { return commands::device_code_login(d.url, env); },
                        [&](const AccountCommand::Managed& m) {
                          return commands::managed_quota_command(m.action, env);
                        },
                        [&](const AccountCommand::Logout& l) { return commands::account_logout(l.url, env); },
                    },
                    c.command.command);
}

Result<void> run(const Pair& c) {
  using commands::PairAction;
  if (!c.command) return commands::run_pair(PairAction::Status);
  return std::visit(base::Overloaded{
                        [](const PairCommand::Approve& a) { return commands::run_pair(PairAction::Approve, a.id); },
                        [](const PairCommand::ApproveAll&) { return commands::run_pair(PairAction::ApproveAll); },
                        [](const PairCommand::Reject& r) { return commands::run_pair(PairAction::Reject, r.id); },
                        [](const PairCommand::Revoke& r) { return commands::run_pair(PairAction::Revoke, r.id); },
                    },
                    c.command->command);
}

Result<void> run(const Channels&) { return commands::run_channels(); }

Result<void> run(const Skills& c) {
  if (!c.command) return commands::run_skills_list();
  return std::visit(base::Overloaded{
                        [](const SkillsCommand::List&) { return commands::run_skills_list(); },
                        [](const SkillsCommand::Toggle& t) {
                          return commands::run_skills_toggle(t.id, wanted_enabled_state(t.enable, t.disable));
                        },
                        [](const SkillsCommand::Delete& d) { return commands::run_skills_delete(d.id); },
                    },
                    c.command->command);
}

Result<void> run(const Tools& c) {
  // Without a subcommand `tools` lists the grants exactly as `tools grants` without --json.
  if (!c.command) return print_output(commands::run_tools_grants(false));
  return std::visit(base::Overloaded{
                        [](const ToolsCommand::List& l) {
                          return print_output(commands::run_tools_list(l.query, l.tier));
                        },
                        [](const ToolsCommand::Grants& g) { return print_output(commands::run_tools_grants(g.json)); },
                        [](const ToolsCommand::Grant& g) {
                          return print_output(commands::run_tools_grant(g.name, g.skip_confirm, g.ttl_days));
                        },
                        [](const ToolsCommand::Review& r) { return print_output(commands::run_tools_review(r.name)); },
                        [](const ToolsCommand::Expire& e) {
                          return print_output(commands::run_tools_expire(e.name, e.value));
                        },
                        [](const ToolsCommand::Revoke& r) { return print_output(commands::run_tools_revoke(r.name)); },
                    },
                    c.command->command);
}

Result<void> run(const Conversations& c) { return commands::run_conversations(c.agent, c.delete_); }

Result<void> run(const Tasks& c) {
  if (!c.command) return commands::run_tasks_list();
  return std::visit(base::Overloaded{
                        [](const TasksCommand::List&) { return commands::run_tasks_list(); },
                        [](const TasksCommand::Run& r) { return commands::run_tasks_action("run", r.id); },
                        [](const TasksCommand::Toggle& t) {
                          return commands::run_tasks_action("toggle", t.id, wanted_enabled_state(t.enable, t.disable));
                        },
                        [](const TasksCommand::Delete& d) { return commands::run_tasks_action("delete", d.id); },
                        [](const TasksCommand::History& h) {
                          return commands::run_tasks_action("history", h.id, std::nullopt, h.limit);
                        },
                    },
                    c.command->command);
}

Result<void> run(const Update& c) {
  if (!c.command) return commands::run_update_list();
  return std::visit(base::Overloaded{
                        [](const UpdateCommand::List&) { return commands::run_update_list(); },
                        [](const UpdateCommand::Switch& s) { return commands::run_update_switch(s.dir); },
                        [](const UpdateCommand::SetManifest& m) { return run_update_set_manifest(m.url); },
                        [](const UpdateCommand::Status&) { return run_update_status(); },
                    },
                    c.command->command);
}

Result<void> run(const SelfUpdate& c) { return run_self_update(c.url, c.sha256, c.download_only); }
Result<void> run(const Env&) { return commands::run_env(); }
Result<void> run(const Open&) { return commands::run_open(); }

// `keys generate`: the request onto the generator's options, then the summary.
Result<void> run_keys_generate(const KeysCommand::Generate& options) {
  const KeysGenerateRequest request = build_keys_generate_request(options, core::keys_dir());
  core::KeysGenerateOptions generate;
  generate.dir = request.out_dir;
  generate.hosts = request.hosts;
  generate.tokens = request.make_tokens;
  generate.tls = request.make_tls;
  generate.mtls = request.mtls;
  generate.api_token_only = request.api_token_only;
  generate.force = request.force;
  const core::GeneratedKeys keys = ZELT_TRY(core::generate_keys(generate));
  core::print_keys_summary(keys, request.mtls);
  return {};
}

Result<void> run(const Keys& c) {
  return std::visit(base::Overloaded{
                        [](const KeysCommand::Generate& g) { return run_keys_generate(g); },
                        [](const KeysCommand::Show&) { return commands::run_keys_show(); },
                    },
                    c.command.command);
}

Result<void> run(const Panel& c) { return commands::launch_panel(c.detach); }
Result<void> run(const Stop&) { return commands::run_stop(); }
Result<void> run(const Restart& c) { return commands::run_restart(c.bind); }
Result<void> run(const QuitGui&) { return commands::run_quit_gui(); }
Result<void> run(const Quit& c) { return commands::run_quit(c.serve_only); }
Result<void> run(const Logs& c) { return run_logs_command(c); }

}  // namespace

bool wanted_enabled_state(bool enable, bool disable) { return enable || !disable; }

KeysGenerateRequest build_keys_generate_request(const KeysCommand::Generate& options,
                                                const std::filesystem::path& keys_dir) {
  KeysGenerateRequest request;
  request.out_dir = options.dir.value_or(keys_dir);
  request.hosts = core::key_hosts(options.hosts);
  request.mtls = options.mtls;
  request.force = options.force;
  request.api_token_only = options.api_token_only;
  request.make_tokens = !options.tls_only;
  request.make_tls = !options.tokens_only;
  return request;
}

Result<void> dispatch_command(Cli cli) {
  return std::visit([](const auto& command) { return run(command); }, cli.command);
}

}  // namespace zelt::cli
