#include "agent/panel/config_ui/tools_page.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "agent/panel/api/agent_client.hpp"
#include "agent/panel/app/page_host.hpp"
#include "agent/panel/config_ui/choice_lists.hpp"
#include "agent/panel/config_ui/fields.hpp"
#include "agent/panel/config_ui/json_cfg.hpp"
#include "agent/panel/schema_form/schema_form.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "agent/panel/ui/text_input.hpp"
#include "agent/panel/ui/widgets.hpp"
#include "base/utf8.hpp"

namespace zelt::panel {

using nlohmann::json;

namespace {

// A non-negative integer member, whatever its stored width.
std::optional<std::uint64_t> unsigned_member(const json& object, std::string_view key) {
  const json* m = reply_member(object, key);
  if (m == nullptr) return std::nullopt;
  if (m->is_number_unsigned()) return m->get<std::uint64_t>();
  if (m->is_number_integer() && m->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(m->get<std::int64_t>());
  return std::nullopt;
}

// The save row of one section; the page has three, each its own widget scope.
void save_row(ConfigPageContext& c, std::string_view scope) {
  ui::vertical_space(8);
  ui::push_id_scope(scope);
  config_save_reload_bar(c.is_english, c.config_doc, c.config_status, c.client);
  ui::pop_id_scope();
}

void catalogue_state(bool en, const ToolsPageState& s) {
  if (!s.tool_catalogue_error.empty()) {
    ui::colored_label(ui::kBrandRed, s.tool_catalogue_error);
    return;
  }
  if (!s.tool_catalogue) {
    ui::spinner("tools_loading");
    ui::same_line();
    ui::label(localized_text(en, "agent-config-tools-loading"));
    return;
  }
  const json* tools = reply_member(*s.tool_catalogue, "tools");
  if (tools == nullptr || !tools->is_array()) return;
  ui::hint(localized_text_args(en, "agent-config-tools-count", {{"count", std::to_string(tools->size())}}));
  ui::begin_scroll_area("tool_catalogue", std::clamp(ui::available_height() * 0.7f, 420.0f, 720.0f));
  for (const json& tool : *tools) {
    ui::monospace_label(json_text_or(tool, "name", "?"));
    ui::same_line();
    const std::string category = json_text_or(tool, "category"), risk = json_text_or(tool, "risk"),
                      mode = json_text_or(tool, "mode");
    ui::weak_label(localized_text_args(en, "agent-config-tools-meta",
                                       {{"category", category}, {"risk", risk}, {"mode", mode}}));
    if (const std::string description = json_text_or(tool, "description"); !description.empty()) ui::hint(description);
  }
  ui::end_scroll_area();
}

// Ticked for "shadow" and "on"; written only by the user's click, so a stored "shadow" (or an
// absent mode) stays as it is while the page is only shown.
void intent_classifier_row(bool en, json& task) {
  json& classifier = json_entry_mut(task, "intent_classifier");
  const std::string mode = json_text_or(classifier, "mode");
  bool ticked = mode == "shadow" || mode == "on";
  if (ui::checkbox(localized_text(en, "agent-config-tools-intent-classifier"), ticked, "intent_classifier"))
    classifier["mode"] = ticked ? "on" : "off";
  ui::tooltip(localized_text(en, "agent-config-tools-intent-classifier-hint"));
}

struct CountRow {
  std::string_view key, label;
  std::uint32_t fallback;
};
constexpr std::array<CountRow, 6> kWorkflowCounts = {{
    {"workflow_max_parallel", "agent-config-tools-dag-parallel", 3},
    {"scheduled_max_parallel", "agent-config-tools-scheduled-parallel", 2},
    {"scheduled_interactive_reserved_slots", "agent-config-tools-reserved-slots", 1},
    {"provider_max_concurrent", "agent-config-tools-provider-concurrent", 4},
    {"scheduler_aging_secs", "agent-config-tools-scheduler-aging", 300},
    {"local_provider_max_concurrent", "agent-config-tools-local-concurrent", 0},
}};

// The schema's `task` group draws several of the workflow counts too and reads a missing one as
// 0; the table's defaults are what a missing member means on this page, so they are put in place
// before either draws.
void seed_workflow_counts(json& task) {
  for (const CountRow& row : kWorkflowCounts)
    if (!unsigned_member(task, row.key)) task[std::string(row.key)] = row.fallback;
}

struct CheckRow {
  std::string_view key, label;
  bool fallback;
};

void check_rows(bool en, json& object, std::initializer_list<CheckRow> rows) {
  for (const CheckRow& row : rows) json_bool_checkbox(object, row.key, localized_text(en, row.label), row.fallback);
}

void workflow_rows(bool en, json& doc, json& task) {
  ui::heading(localized_text(en, "agent-config-tools-workflow-title"));
  choice_member_row(en, choices::kToolTier, doc, "max_tier");
  choice_member_row(en, choices::kTaskProfile, task, "profile");
  choice_member_row(en, choices::kPlanMode, task, "plan_mode");
  check_rows(en, task,
             {{"require_plan_approval", "agent-config-tools-require-plan-approval", false},
              {"batch_confirm_writes", "agent-config-tools-batch-confirm-writes", false},
              {"steering_enabled", "agent-config-tools-steering", false},
              {"skills_lazy_load", "agent-config-tools-skills-lazy", false},
              {"delegation_auto_write_tools", "agent-config-tools-delegation-auto-write", false},
              {"delegation_worktree", "agent-config-tools-delegation-worktree", false},
              {"workflow_dag_enabled", "Workflow DAG", true}});
  for (const CountRow& row : kWorkflowCounts) json_count_row(task, row.key, localized_text(en, row.label), row.fallback);
  check_rows(en, task,
             {{"workflow_auto_advance", "agent-config-tools-dag-auto-advance", false},
              {"session_trace", "agent-config-tools-session-trace", false},
              {"agent_teams_enabled", "agent-config-tools-agent-teams", false},
              {"group_digest_enabled", "agent-config-tools-group-digest", false}});
}

// A list of names edited as one text line, its label (with an optional hover text) first.
void list_row(bool en, json& object, std::string_view key, std::string_view id, std::string_view label,
              std::string_view label_hint = {}, const json& fallback = json()) {
  ui::label(localized_text(en, label));
  if (!label_hint.empty()) ui::tooltip(localized_text(en, label_hint));
  ui::same_line();
  const json* stored = reply_member(object, key);
  object[std::string(key)] = list_text_field(id, stored != nullptr && stored->is_array() ? *stored : fallback);
}

// The text of an unsigned 64-bit count, or null for any other text.
void max_diagnostics_row(bool en, json& criteria) {
  const auto stored = unsigned_member(criteria, "max_diagnostics");
  std::string text = stored ? std::to_string(*stored) : std::string();
  ui::label(localized_text(en, "agent-config-tools-max-diagnostics"));
  ui::same_line();
  ui::labeled_text_field("workflow_max_diagnostics", {}, text);
  const auto parsed = parse_unsigned_text(base::trim_unicode_space(text), UINT64_MAX);
  criteria["max_diagnostics"] = parsed ? json(*parsed) : json(nullptr);
}

void completion_criteria_section(bool en, json& task) {
  if (!ui::collapsing_section(localized_text(en, "agent-config-tools-dod"), "section_dod")) return;
  json& criteria = json_entry_mut(task, "completion_criteria");
  choice_member_row(en, choices::kDodLevel, criteria, "level");
  choice_member_row(en, choices::kReviewerMode, criteria, "reviewer");
  json_bool_checkbox(criteria, "tests_must_pass", localized_text(en, "agent-config-tools-tests-must-pass"), false);
  max_diagnostics_row(en, criteria);
  list_row(en, criteria, "allowed_path_prefixes", "workflow_allowed_prefixes", "agent-config-tools-allowed-prefixes");
  json_bool_checkbox(criteria, "allow_skip_when_unavailable", localized_text(en, "agent-config-tools-allow-skip"), true);
  ui::tooltip(localized_text(en, "agent-config-tools-allow-skip-hint"));
  list_row(en, criteria, "doc_file_extensions", "workflow_doc_exts", "agent-config-tools-doc-exts",
           "agent-config-tools-doc-exts-hint");
  list_row(en, criteria, "tooling_path_prefixes", "workflow_tooling_prefixes", "agent-Tools-tooling-script-prefixes",
           "agent-Tools-tooling-script-prefixes-hint", json::array({"tools/", "scripts/", "bin/"}));
}

void delegation_terminal_section(bool en, json& task) {
  if (!ui::collapsing_section(localized_text(en, "agent-config-tools-delegation-terminal"), "section_delegation"))
    return;
  json& delegation = json_entry_mut(task, "delegation");
  json_count_row(delegation, "max_spawn_depth", localized_text(en, "agent-config-tools-max-spawn-depth"), 2);
  json_count_row(delegation, "iteration_budget", localized_text(en, "agent-config-tools-iteration-budget"), 90);
  check_rows(en, delegation,
             {{"spawn_paused", "agent-config-tools-spawn-paused", false},
              {"inherit_mcp_toolsets", "agent-config-tools-inherit-mcp", false}});
  ui::separator();
  json& terminal = json_entry_mut(task, "terminal");
  choice_member_row(en, choices::kTerminalBackend, terminal, "backend");
  json_text_field(terminal, "docker_image", localized_text(en, "agent-config-tools-docker-image"), false);
  json_text_field(terminal, "ssh_target", localized_text(en, "agent-config-tools-ssh-target"), false);
  json_text_field(terminal, "ssh_workdir", localized_text(en, "agent-config-tools-ssh-workdir"), false);
}

void hooks_section(bool en, json& task) {
  if (!ui::collapsing_section("Hooks", "section_hooks")) return;
  json& hooks = json_entry_mut(task, "hooks");
  json_bool_checkbox(hooks, "enabled", localized_text(en, "agent-config-tools-enable-hooks"), false);
  json_count_row(hooks, "timeout_secs", localized_text(en, "agent-config-tools-hook-timeout"), 30);
  json_text_field(hooks, "pre_tool", "pre_tool", false);
  json_text_field(hooks, "post_tool", "post_tool", false);
}

// "Allow" → "Confirm" → "Deny" → "Allow"; anything else (a missing mode reads as "Confirm") →
// "Allow".
std::string_view next_mode(std::string_view mode) {
  if (mode == "Allow") return "Confirm";
  if (mode == "Confirm") return "Deny";
  return "Allow";
}

std::string_view mode_label_key(std::string_view mode) {
  if (mode == "Allow") return "agent-config-tools-mode-allow";
  if (mode == "Deny") return "agent-config-tools-mode-deny";
  return "agent-config-tools-mode-confirm";
}

void tool_overrides_section(ConfigPageContext& c, ToolsPageState& s) {
  const bool en = c.is_english;
  ui::heading(localized_text(en, "agent-config-tools-tool-overrides"));
  ui::label("🔍");
  ui::same_line();
  ui::labeled_text_field("tool_filter", {}, s.tool_filter_text);
  json& overrides = json_array_entry_mut(json_entry_mut(c.config_doc, "permissions"), "tool_overrides");
  std::optional<std::size_t> pending_removal;
  for (std::size_t i = 0; i < overrides.size(); ++i) {
    json& entry = overrides[i];
    const std::string name = json_text_or(entry, "tool_name");
    if (!base::name_matches_query(name, s.tool_filter_text)) continue;
    const std::string mode = json_text_or(entry, "mode", "Confirm");
    ui::monospace_label(name);
    ui::same_line();
    if (ui::small_button(localized_text(en, mode_label_key(mode)), fmt::format("override_mode_{}", i))) {
      if (!entry.is_object()) entry = json::object();
      entry["mode"] = next_mode(mode);
    }
    ui::same_line();
    if (ui::small_button(localized_text(en, "agent-config-delete"), fmt::format("override_delete_{}", i)))
      pending_removal = i;
  }
  if (pending_removal) overrides.erase(overrides.begin() + static_cast<std::ptrdiff_t>(*pending_removal));
  ui::label(localized_text(en, "agent-config-tools-new-tool-name"));
  ui::same_line();
  ui::labeled_text_field("new_tool_override", {}, s.new_tool_name, false, 260);
  ui::same_line();
  if (ui::button(localized_text(en, "agent-config-tools-add"), "add_tool_override")) {
    const std::string_view name = base::trim_unicode_space(s.new_tool_name);
    if (!name.empty()) {
      overrides.push_back({{"mode", "Confirm"}, {"tool_name", std::string(name)}});
      s.new_tool_name.clear();
    }
  }
  save_row(c, "overrides_save");
}

void mcp_section(ConfigPageContext& c, json& task) {
  const bool en = c.is_english;
  ui::spaced_separator();
  ui::heading(localized_text(en, "agent-config-tools-mcp-servers"));
  ui::hint(localized_text(en, "agent-config-tools-mcp-hint"));
  json& mcp = json_entry_mut(task, "mcp");
  check_rows(en, mcp,
             {{"enabled", "agent-config-tools-enable-mcp", false},
              {"auto_start", "agent-config-tools-mcp-auto-start", false},
              {"warm_on_start", "agent-config-tools-mcp-warm-start", false}});
  json& servers = json_array_entry_mut(mcp, "servers");
  std::optional<std::size_t> pending_removal;
  for (std::size_t i = 0; i < servers.size(); ++i) {
    if (!servers[i].is_object()) continue;
    ui::begin_framed_group(fmt::format("mcp_server_{}", i));
    mcp_server_editor(en, i, pending_removal, servers[i]);
    ui::end_framed_group();
  }
  if (pending_removal) servers.erase(servers.begin() + static_cast<std::ptrdiff_t>(*pending_removal));
  if (ui::button(localized_text(en, "agent-config-tools-add-mcp"), "add_mcp_server")) servers.push_back(new_mcp_server());
  save_row(c, "mcp_save");
}

void browser_section(ConfigPageContext& c) {
  const bool en = c.is_english;
  ui::spaced_separator();
  ui::heading(localized_text(en, "agent-config-tools-browser-title"));
  render_schema_group(c.config_doc, "browser");
  ui::hint(localized_text(en, "agent-config-tools-browser-hint"));
  save_row(c, "browser_save");
}

// 0 counts as 1 and more than 8 as 8; anything but a non-negative integer as 1.
std::uint32_t parallel_calls(const json& entry) {
  const auto stored = unsigned_member(entry, "max_parallel");
  if (!stored) return 1;
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(*stored, 1, 8));
}

void server_text_row(json& entry, std::string_view key, std::string_view label, std::string_view id, bool masked) {
  std::string text = json_text_or(entry, key);
  ui::label(label);
  ui::same_line();
  ui::labeled_text_field(id, {}, text, masked);
  entry[std::string(key)] = text;
}

}  // namespace

void ToolsPageState::forget_agent() {
  tool_catalogue.reset();
  tool_catalogue_error.clear();
}

void ensure_tool_catalogue(const AgentClient& client, ToolsPageState& state) {
  if (state.tool_catalogue || !state.tool_catalogue_error.empty()) return;
  auto catalogue = api_get_tools(client);
  if (catalogue)
    state.tool_catalogue = *std::move(catalogue);
  else
    state.tool_catalogue_error = catalogue.error().message;
}

json new_mcp_server() {
  return {{"name", ""},         {"command", ""},      {"args", json::array()}, {"url", ""},
          {"bearer_token", ""}, {"transport", "auto"}, {"max_parallel", 1u}};
}

void mcp_server_editor(bool en, std::size_t index, std::optional<std::size_t>& pending_delete, json& entry) {
  if (!entry.is_object()) entry = json::object();
  ui::label(fmt::format("#{}", index + 1));
  ui::same_line();
  if (ui::small_button(localized_text(en, "agent-config-delete"), fmt::format("mcp_delete_{}", index)))
    pending_delete = index;
  server_text_row(entry, "name", localized_text(en, "agent-config-field-name"), fmt::format("mcp_name_{}", index), false);
  server_text_row(entry, "command", localized_text(en, "agent-config-tools-command"), fmt::format("mcp_cmd_{}", index),
                  false);

  std::string args;
  if (const json* stored = reply_member(entry, "args"); stored != nullptr && stored->is_array())
    for (const json& arg : *stored)
      if (arg.is_string()) args += (args.empty() ? "" : " ") + arg.get<std::string>();
  ui::label(localized_text(en, "agent-config-tools-args"));
  ui::same_line();
  ui::labeled_text_field(fmt::format("mcp_args_{}", index), {}, args);
  json split = json::array();
  for (const std::string_view word : base::split_unicode_space(args)) split.push_back(std::string(word));
  entry["args"] = std::move(split);

  server_text_row(entry, "url", "URL", fmt::format("mcp_url_{}", index), false);
  server_text_row(entry, "bearer_token", "Bearer Token", fmt::format("mcp_bearer_token_{}", index), true);

  std::string transport = choice_bound_text(choices::kMcpTransport, reply_member(entry, "transport"));
  draw_choice_row(en, choices::kMcpTransport, transport, std::to_string(index));
  entry["transport"] = transport;

  std::uint32_t parallel = parallel_calls(entry);
  ui::label(localized_text(en, "agent-config-tools-max-parallel"));
  ui::same_line();
  ui::drag_u32(fmt::format("mcp_max_parallel_{}", index), parallel, 0.25f, 1, 8);
  entry["max_parallel"] = parallel;
}

void draw_tools_page(ConfigPageContext& c, ToolsPageState& s) {
  const bool en = c.is_english;
  json& doc = c.config_doc;
  if (!doc.is_object()) doc = json::object();
  ui::heading(localized_text(en, "agent-config-tools-title"));
  catalogue_state(en, s);
  ui::spaced_separator();
  json& task = json_entry_mut(doc, "task");
  seed_workflow_counts(task);
  render_schema_group(doc, "task");
  intent_classifier_row(en, json_entry_mut(doc, "task"));
  ui::spaced_separator();
  workflow_rows(en, doc, json_entry_mut(doc, "task"));
  completion_criteria_section(en, json_entry_mut(doc, "task"));
  delegation_terminal_section(en, json_entry_mut(doc, "task"));
  hooks_section(en, json_entry_mut(doc, "task"));
  ui::spaced_separator();
  tool_overrides_section(c, s);
  mcp_section(c, json_entry_mut(doc, "task"));
  browser_section(c);
}

}  // namespace zelt::panel
