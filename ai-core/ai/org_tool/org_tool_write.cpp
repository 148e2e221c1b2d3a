// The writing half of the organisation tool: one row per writing action, each reading its
// arguments with their defaults, calling the operation that owns the change and wording the reply.
#include <algorithm>
#include <array>
#include <functional>
#include <limits>

#include <fmt/format.h>

#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/org_intake.hpp"
#include "ai/agent_org/org_lifecycle.hpp"
#include "ai/agent_org/org_memory_scope.hpp"
#include "ai/agent_org/org_memory_store.hpp"
#include "ai/agent_org/org_records.hpp"
#include "ai/org_tool/org_routines.hpp"
#include "ai/org_tool/org_tool.hpp"
#include "ai/org_tool/org_tool_rows.hpp"
#include "ai/agent_org/org_tool_actions.hpp"
#include "ai/agent_org/org_tool_args.hpp"
#include "ai/secondmate/secondmate_dispatch.hpp"
#include "ai/secondmate/secondmate_registry.hpp"
#include "ai/agent_org/work_item_flow.hpp"
#include "ai/agent_org/work_item_store.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/merge_queue/merge_apply.hpp"
#include "ai/team_im/team_role_check.hpp"
#include "ai/tool_catalog/execute/grant_scope_args.hpp"
#include "base/utf8.hpp"

namespace zelt::agent_org {
namespace {

using org_tool::RowResult;
using org_tool::calling_agent;
using org_tool::member_arg;
using org_tool::text_arg;
using tools::optional_str_arg;
using tools::true_flag_arg;

constexpr std::string_view kNoProjectRoot = "Agent Org 需要项目根：请先打开/设置项目";

// One call of a row: the project, the organisation resolved for it (empty for the three actions
// that make one), the arguments and the caller.
struct WriteCall {
  const std::filesystem::path& root;
  const std::string& org;
  const nlohmann::json& arguments;
  const OrgToolCaller& caller;
};

RowResult init_row(const WriteCall& call) {
  auto made = init_org(call.root, text_arg(call.arguments, "template", "software-factory"));
  if (!made) return std::unexpected(std::move(made.error()));
  const OrgDefinition& org = made->definition;
  return fmt::format("{} Agent Org `{}`（{}）· workspace={} · roles={}", made->existed ? "♻️ 已存在：" : "✅ 已初始化：",
                     org.id, org.name, org.workspace, org.roles.size());
}

RowResult intake_row(const WriteCall& call) {
  const auto& a = call.arguments;
  const ExternalWorkRequest request{.source = text_arg(a, "source", "manual"),
                                    .external_id = text_arg(a, "external_id"),
                                    .title = text_arg(a, "title"),
                                    .goal = text_arg(a, "goal"),
                                    .role = text_arg(a, "role", "builder"),
                                    .acceptance = text_arg(a, "acceptance")};
  // Only an explicit JSON false writes: any other value, a string "false" too, previews.
  const bool dry_run = tools::flag_arg_unless_false(a, "dry_run");
  return intake_external_work_item(call.root, call.org, request, dry_run ? IntakeRun::DryRun : IntakeRun::Write);
}

RowResult import_row(const WriteCall& call) {
  const Overwrite overwrite = true_flag_arg(call.arguments, "force") ? Overwrite::Force : Overwrite::Refuse;
  const std::string text = text_arg(call.arguments, "org_json");
  if (!base::is_unicode_blank(text)) return import_org_definition(call.root, text, overwrite);
  const std::string path = text_arg(call.arguments, "path");
  if (!base::is_unicode_blank(path)) return import_org_definition_file(call.root, path, overwrite);
  return std::unexpected(std::string("import 需要 org_json 或 path"));
}

RowResult brief_row(const WriteCall& call) {
  const auto& a = call.arguments;
  NewWorkItem request{.title = text_arg(a, "title"),
                      .goal = text_arg(a, "goal"),
                      .role = text_arg(a, "role", "builder"),
                      .depends_on = text_arg(a, "depends_on"),
                      .acceptance = text_arg(a, "acceptance"),
                      .verification = text_arg(a, "verification"),
                      .test_command = text_arg(a, "test_command"),
                      .parent_item = optional_str_arg(a, "parent_item"),
                      .team_id = optional_str_arg(a, "team_id")};
  // create_work_item turns 0 into 3 and caps at 50; a larger count than 32 bits caps the same.
  request.max_attempts = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(tools::optional_count_arg(a, "max_attempts").value_or(0), std::numeric_limits<std::uint32_t>::max()));
  auto item = create_work_item(call.root, call.org, request);
  if (!item) return std::unexpected(std::move(item.error()));
  const auto produces = tools::string_list_arg(member_arg(a, "produces"));
  const auto consumes = tools::string_list_arg(member_arg(a, "consumes"));
  if (!produces.empty() || !consumes.empty()) {
    // The item is already created; a failure here still fails the call.
    auto stored = set_produces_consumes(call.root, call.org, item->id, produces, consumes);
    if (!stored) return std::unexpected(std::move(stored.error()));
    *item = std::move(*stored);
  }
  std::string agent;
  if (const auto org = resolve_current_org(call.root, call.org)) {
    for (const auto& role : org->roles)
      if (role.id == item->role) {
        agent = role.agent;
        break;
      }
  }
  return fmt::format("✅ 工作项 {} 已创建：{} · role={} → agent={} · attempts=0/{} · verification={} · test=`{}` · brief={}",
                     item->id, item->title, item->role, agent, item->max_attempts, deliverable_kind(*item),
                     item->test_command.empty() ? std::string("未设置") : item->test_command, item->brief_path);
}

RowResult update_row(const WriteCall& call) {
  auto item = update_work_item_status(call.root, call.org, text_arg(call.arguments, "id"),
                                      text_arg(call.arguments, "status"), text_arg(call.arguments, "note"),
                                      true_flag_arg(call.arguments, "force") ? Gates::Force : Gates::Keep);
  if (!item) return std::unexpected(std::move(item.error()));
  return fmt::format("✅ 工作项 {} 状态更新为 {}（{}）", item->id, item->status, item->title);
}

RowResult review_row(const WriteCall& call) {
  const auto verdict = parse_review_verdict(text_arg(call.arguments, "verdict"));
  if (!verdict) return std::unexpected(std::string("review 需要 verdict=pass|fail"));
  auto item = review_work_item(call.root, call.org, text_arg(call.arguments, "id"),
                               text_arg(call.arguments, "role", "reviewer"), *verdict, text_arg(call.arguments, "note"));
  if (!item) return std::unexpected(std::move(item.error()));
  if (*verdict == Verdict::Pass)
    return fmt::format("✅ 工作项 {} 复审通过（{}）；可以 update(status=done)，但仍需满足测试/依赖门禁。", item->id,
                       item->last_review_role);
  return fmt::format("⚠ 工作项 {} 复审未通过，当前状态 {}；已作废旧测试证据，请修复后重新测试并再次 review。", item->id,
                     item->status);
}

RowResult attempt_row(const WriteCall& call) {
  auto item = record_work_item_attempt(call.root, call.org, text_arg(call.arguments, "id"),
                                       text_arg(call.arguments, "error"), text_arg(call.arguments, "test_command"));
  if (!item) return std::unexpected(std::move(item.error()));
  if (item->attempts < item->max_attempts)
    return fmt::format("✅ 工作项 {} 第 {}/{} 次尝试已记录（{}）{}", item->id, item->attempts, item->max_attempts,
                       item->title, item->last_error.empty() ? std::string() : " · last_error=" + item->last_error);
  return fmt::format("⚠ 工作项 {} 已尝试 {}/{} 次（{}）；**已到上限，请停下向用户汇报**，不要静默继续", item->id,
                     item->attempts, item->max_attempts, item->title);
}

RowResult report_row(const WriteCall& call) {
  const auto& a = call.arguments;
  const ReportRequest request{.report_id = text_arg(a, "report_id"),
                              .title = text_arg(a, "title"),
                              .kind = text_arg(a, "kind", "general"),
                              .content = text_arg(a, "content"),
                              .sources = member_arg(a, "sources"),
                              .metrics = member_arg(a, "metrics"),
                              .role = text_arg(a, "role", "firstmate")};
  return write_org_report(call.root, call.org, request);
}

// The author a calling agent writes a record under, for a memory of `scope` for `role`; without a
// calling agent the given role is the author.
RowResult memory_author(const WriteCall& call, std::string_view scope, std::string_view role) {
  const auto agent = calling_agent(call.caller);
  if (!agent) return std::string(role);
  return resolve_org_memory_scope(call.root, call.org, *agent, scope, role);
}

// For correct and withdraw: the stored record (it must exist when an agent calls) and its author.
RowResult existing_record_author(const WriteCall& call, const std::string& record_id, std::string_view role) {
  if (!calling_agent(call.caller)) return std::string(role);
  auto records = list_org_memory(call.root, call.org);
  if (!records) return std::unexpected(std::move(records.error()));
  const auto record = tools::find_work_item_by_id(*records, record_id);
  if (!record) return std::unexpected(fmt::format("记忆 `{}` 不存在", record_id));
  return memory_author(call, record->scope, record->role);
}

std::optional<double> number_arg(const nlohmann::json& arguments, std::string_view key) {
  const nlohmann::json* value = member_arg(arguments, key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  // The record keeps a single-precision confidence: the value is taken at that precision.
  return static_cast<double>(value->get<float>());
}

RowResult remember_row(const WriteCall& call) {
  const auto& a = call.arguments;
  const std::string scope = text_arg(a, "scope", "org");
  auto author = memory_author(call, scope, text_arg(a, "role", "firstmate"));
  if (!author) return author;
  NewOrgMemory memory{.scope = scope,
                      .role = std::move(*author),
                      .source = text_arg(a, "source", "tool"),
                      .text = text_arg(a, "text"),
                      .confidence = number_arg(a, "confidence").value_or(static_cast<double>(0.6F)),
                      .supersedes = optional_str_arg(a, "supersedes"),
                      .tags = parse_memory_tags(a)};
  auto stored = add_org_memory(call.root, call.org, memory);
  if (!stored) return std::unexpected(std::move(stored.error()));
  return "✅ 已记入 org 共享记忆：\n" + format_org_memory_record(*stored);
}

RowResult correct_row(const WriteCall& call) {
  const std::string record_id = text_arg(call.arguments, "record_id");
  auto author = existing_record_author(call, record_id, text_arg(call.arguments, "role", "firstmate"));
  if (!author) return author;
  auto stored = correct_org_memory(call.root, call.org, record_id, *author, text_arg(call.arguments, "text"),
                                   number_arg(call.arguments, "confidence"));
  if (!stored) return std::unexpected(std::move(stored.error()));
  return "✅ 已更正 org 记忆：\n" + format_org_memory_record(*stored);
}

RowResult withdraw_row(const WriteCall& call) {
  const std::string record_id = text_arg(call.arguments, "record_id");
  if (auto author = existing_record_author(call, record_id, "firstmate"); !author) return author;
  auto withdrawn = withdraw_org_memory(call.root, call.org, record_id, text_arg(call.arguments, "reason"));
  if (!withdrawn) return std::unexpected(std::move(withdrawn.error()));
  return fmt::format("✅ 已撤回 org 记忆 {}（保留审计痕迹）", withdrawn->id);
}

RowResult routine_sync_row(const WriteCall& call) {
  auto org = resolve_current_org(call.root, call.org);
  if (!org) return std::unexpected(std::move(org.error()));
  return sync_org_routines(call.root, org->id);
}

RowResult veto_row(const WriteCall& call) {
  auto item = veto_work_item(call.root, call.org, text_arg(call.arguments, "id"),
                             text_arg(call.arguments, "role", "reviewer"), text_arg(call.arguments, "reason"));
  if (!item) return std::unexpected(std::move(item.error()));
  return fmt::format("⛔ 工作项 {} 已被 veto（{}）；必须修改方案并 resolve_veto，不能直接 done。", item->id, item->note);
}

RowResult resolve_veto_row(const WriteCall& call) {
  auto item = resolve_work_item_veto(call.root, call.org, text_arg(call.arguments, "id"),
                                     text_arg(call.arguments, "role", "firstmate"), text_arg(call.arguments, "reason"));
  if (!item) return std::unexpected(std::move(item.error()));
  return fmt::format("✅ 工作项 {} 的 veto 已处理，状态回到 {}；请重新 review 后再 done。", item->id, item->status);
}

// `record_kind`, else `kind`, else "items".
std::string record_kind_arg(const nlohmann::json& arguments) {
  if (auto kind = optional_str_arg(arguments, "record_kind")) return std::move(*kind);
  return text_arg(arguments, "kind", "items");
}

RowResult secondmate_register_row(const WriteCall& call) {
  const auto& a = call.arguments;
  const std::string id = text_arg(a, "secondmate_id"), agent = text_arg(a, "agent"), host = text_arg(a, "host"),
                    endpoint = text_arg(a, "endpoint"), token_env = text_arg(a, "token_env"),
                    mode = text_arg(a, "mode", "report"), workspace_key = text_arg(a, "workspace_key");
  return secondmate::register_secondmate(call.root, call.org,
                                         {.secondmate_id = id,
                                          .agent = agent,
                                          .host = host,
                                          .endpoint = endpoint,
                                          .token_env = token_env,
                                          .mode = mode,
                                          .workspace_key = workspace_key});
}

RowResult secondmate_dispatch_row(const WriteCall& call) {
  const auto& a = call.arguments;
  const std::string item = optional_str_arg(a, "id").value_or(text_arg(a, "work_item_id"));
  return secondmate::dispatch_to_secondmate(call.root, call.org, text_arg(a, "secondmate_id"), item,
                                            text_arg(a, "context_paths"), tools::optional_count_arg(a, "max_tokens").value_or(0));
}

RowResult merge_apply_row(const WriteCall& call) {
  const config::AiConfig defaults;
  return apply_merge_entry(call.root, call.org, text_arg(call.arguments, "merge_id"),
                           true_flag_arg(call.arguments, "force") ? MergeChecks::Skip : MergeChecks::Run,
                           call.caller.config != nullptr ? *call.caller.config : defaults);
}

struct WriteRow {
  std::string_view action;
  // False for the actions that make an organisation: they run without one and without the role check.
  bool acts_on_org;
  std::function<RowResult(const WriteCall&)> run;
};

const std::array<WriteRow, 27>& write_rows() {
  static const std::array<WriteRow, 27> rows = {{
      {"init", false, init_row},
      {"intake", true, intake_row},
      {"import", false, import_row},
      {"brief", true, brief_row},
      {"update", true, update_row},
      {"review", true, review_row},
      {"work_item_attempt", true, attempt_row},
      {"report", true, report_row},
      {"remember", true, remember_row},
      {"correct", true, correct_row},
      {"withdraw", true, withdraw_row},
      {"routine_sync", true, routine_sync_row},
      {"veto", true, veto_row},
      {"resolve_veto", true, resolve_veto_row},
      {"work_item_archive", true,
       [](const WriteCall& c) { return archive_work_item(c.root, c.org, text_arg(c.arguments, "id")); }},
      {"work_item_delete", true,
       [](const WriteCall& c) {
         return delete_work_item(c.root, c.org, text_arg(c.arguments, "id"),
                                 true_flag_arg(c.arguments, "force") ? OpenItems::Delete : OpenItems::Refuse);
       }},
      {"report_delete", true,
       [](const WriteCall& c) { return delete_org_report(c.root, c.org, text_arg(c.arguments, "report_id")); }},
      {"records_cleanup", true,
       [](const WriteCall& c) {
         return cleanup_org_records(c.root, c.org, record_kind_arg(c.arguments), text_arg(c.arguments, "status"));
       }},
      {"secondmate_register", true, secondmate_register_row},
      {"secondmate_remove", true,
       [](const WriteCall& c) {
         return secondmate::remove_secondmate(c.root, c.org, text_arg(c.arguments, "secondmate_id"));
       }},
      {"secondmate_dispatch", true, secondmate_dispatch_row},
      {"secondmate_cancel", true,
       [](const WriteCall& c) { return secondmate::cancel_secondmate_job(c.root, c.org, text_arg(c.arguments, "job_id")); }},
      {"team_create", false, [](const WriteCall& c) { return org_tool::team_create_row(c.root, c.arguments); }},
      {"team_update", true, [](const WriteCall& c) { return org_tool::team_update_row(c.root, c.org, c.arguments); }},
      {"team_delete", true, [](const WriteCall& c) { return org_tool::team_delete_row(c.root, c.org, c.arguments); }},
      {"merge_apply", true, merge_apply_row},
      {"template_save", true,
       [](const WriteCall& c) {
         return save_org_template(c.root, c.org, text_arg(c.arguments, "template"),
                                  true_flag_arg(c.arguments, "force") ? Overwrite::Force : Overwrite::Refuse);
       }},
  }};
  return rows;
}

}  // namespace

std::vector<std::string_view> org_tool::write_row_names() {
  std::vector<std::string_view> names;
  for (const auto& row : write_rows()) names.push_back(row.action);
  return names;
}

std::expected<std::string, std::string> handle_agent_org_write(const nlohmann::json& arguments,
                                                               const OrgToolCaller& caller) {
  const std::string action = text_arg(arguments, "action");
  if (!caller.project_root) return std::unexpected(std::string(kNoProjectRoot));
  const std::filesystem::path& root = *caller.project_root;
  const auto row = std::find_if(write_rows().begin(), write_rows().end(),
                                [&](const WriteRow& r) { return r.action == action; });
  if (row != write_rows().end() && !row->acts_on_org) {
    const std::string none;
    return row->run(WriteCall{root, none, arguments, caller});
  }
  auto org = resolve_tool_org_id(root, text_arg(arguments, "org_id"), caller.session_org_id);
  if (!org) return std::unexpected(std::move(org.error()));
  if (auto refusal = team_im::check_team_action(root, *org, caller.agent_id.value_or(""), action, arguments))
    return std::unexpected(std::move(*refusal));
  if (row == write_rows().end())
    return std::unexpected(fmt::format(
        "agent_org 未知写 action: {}（可用 init / intake / import / brief / update / review / work_item_attempt / report / "
        "remember / correct / withdraw / routine_sync / veto / resolve_veto / work_item_archive / work_item_delete / "
        "report_delete / records_cleanup / secondmate_register / secondmate_remove / secondmate_dispatch / "
        "secondmate_cancel）",
        action));
  return row->run(WriteCall{root, *org, arguments, caller});
}

}  // namespace zelt::agent_org
