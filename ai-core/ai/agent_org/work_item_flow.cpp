#include "ai/agent_org/work_item_flow.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/org_checks.hpp"
#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/work_item_store.hpp"
#include "base/text_case.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::agent_org {

namespace {

constexpr std::uint32_t kDefaultAttempts = 3;
constexpr std::uint32_t kMostAttempts = 50;
constexpr std::size_t kErrorChars = 1000;
constexpr std::size_t kReviewChars = 2000;

std::mutex g_notices_mu;
WorkItemNotices g_notices;  // guarded by g_notices_mu

WorkItemNotices notices() {
  std::lock_guard lock(g_notices_mu);
  return g_notices;
}

void notify(const std::filesystem::path& root, std::string_view org_id, const WorkItem& item, std::string_view kind) {
  if (const auto n = notices(); n.notify_team_room) n.notify_team_room(root, org_id, item, kind);
}

std::filesystem::path org_file(const std::filesystem::path& root, std::string_view org_id, std::string_view name) {
  return *org_dir(root, org_id) / std::string(name);
}

// Appends one event line (keys sorted, `ts` the item's change time) to the organisation's file.
std::expected<void, std::string> append_event(const std::filesystem::path& root, std::string_view org_id,
                                              std::string_view file, std::string_view event, const std::string& ts,
                                              nlohmann::json line) {
  line["event"] = std::string(event);
  line["ts"] = ts;
  return append_jsonl(org_file(root, org_id, file), line);
}

std::expected<WorkItem, std::string> appended(std::expected<void, std::string> written, WorkItem item) {
  if (!written) return std::unexpected(std::move(written.error()));
  return item;
}

std::string_view normalised_verification(std::string_view verification, std::string_view test_command) {
  WorkItem probe;
  probe.verification = std::string(verification);
  probe.test_command = std::string(test_command);
  return deliverable_kind(probe);
}

std::string acceptance_rules(std::string_view id, std::string_view mode) {
  if (mode == "tests")
    return fmt::format(
        "- 验收命令统一用 `run_project_tests(work_item_id={})` 跑：成功写“最近一次测试通过”证据，失败自动 attempts+1 并记录 "
        "last_error。\n- `done` 前必须有最近一次通过的测试证据（`test_command` 非空时）；确需绕过只能 `force=true` + note "
        "写明原因。",
        id);
  return fmt::format(
      "- 验收方式：`{}`；本轮**不需要**跑全量测试，`test_command` 可为空。\n- 文档/产物类工作项由 reviewer "
      "核对产物与说明后放行；确需绕过仍用 `force=true` + note。",
      mode);
}

std::string brief_text(const WorkItem& item, const OrgRole& role, std::string_view team_id) {
  std::string out;
  const auto line = [&](std::string_view text) {
    out += text;
    out += '\n';
  };
  line("# " + item.title);
  line("");
  line(fmt::format("- id: `{}`", item.id));
  line(fmt::format("- role: `{}`（agent: `{}`）", item.role, role.agent));
  line(fmt::format("- created: {}", item.created_at));
  line(fmt::format("- depends_on: {}", item.depends_on.empty() ? "无" : item.depends_on));
  line(fmt::format("- verification: {}", item.verification));
  line(fmt::format("- test_command: {}", item.test_command.empty() ? "（未设置；请在验收前补充）" : item.test_command));
  line(fmt::format("- max_attempts: {}", item.max_attempts));
  line(fmt::format("- parent_item: {}", item.parent_item.value_or("无")));
  line(fmt::format("- team_id: {}", team_id));
  for (const auto& [head, body] : {std::pair<std::string_view, std::string_view>{"## 目标", item.goal},
                                   {"## 角色指令", role.instructions}})
    line(fmt::format("\n{}\n\n{}", head, body));
  line(fmt::format("\n## 验收标准\n\n{}",
                   item.acceptance.empty() ? "由 Firstmate 在计划中补充；reviewer 通过；用户批准合并。" : item.acceptance));
  line(fmt::format("\n## 进度记录\n\n{}", acceptance_rules(item.id, item.verification)));
  line(fmt::format("- 手动记录失败/修复轮次用 `agent_org(action=work_item_attempt, id={}, error=…)`；它也会作废旧证据。", item.id));
  line(fmt::format("- `done` 前还必须由 reviewer 复审通过：`agent_org(action=review, id={}, verdict=pass, "
                   "note=\"结论 + file:line + 最小修复建议\")`；复审 fail 会退回 running 并作废旧测试证据。",
                   item.id));
  line("- 达到 max_attempts 必须停下向用户汇报，不得静默继续。");
  line("\n## 交接\n");
  line("- 产出写入本工作项对应的 worktree/分支；完成后更新 agent_org(action=update)。");
  line("- 不自动合并、不推送；合并由 Firstmate 汇总后交用户批准。");
  return out;
}

std::uint32_t one_more(std::uint32_t attempts) {
  return attempts == std::numeric_limits<std::uint32_t>::max() ? attempts : attempts + 1;
}

void void_test_evidence(WorkItem& item) {
  item.last_test_passed = false;
  item.last_test_exit_code.reset();
  item.last_test_at.clear();
  item.last_test_output.clear();
}

bool reached_limit(const WorkItem& item) { return item.attempts >= item.max_attempts; }

}  // namespace

void install_work_item_notices(WorkItemNotices next) {
  std::lock_guard lock(g_notices_mu);
  g_notices = std::move(next);
}

namespace {

// A fresh work item id, claimed by creating its brief empty and exclusively (the brief's write
// replaces it): ids made in the same second differ only in four random hexadecimal digits, so
// two items made at once, in this process or another, could otherwise take the same id and the
// second overwrite the first.
std::expected<std::string, std::string> claim_work_item_id(const std::filesystem::path& org_folder) {
  constexpr int kTries = 64;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    std::string id = new_work_item_id();
    std::error_code ec;
    if (std::filesystem::exists(org_folder / "state" / (id + ".json"), ec)) continue;
    const std::filesystem::path brief = org_folder / "briefs" / (id + ".md");
    const int fd = ::open(brief.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      ::close(fd);
      return id;
    }
    if (errno != EEXIST) return std::unexpected(fmt::format("写入 brief 失败 {}: {}", brief.string(), std::strerror(errno)));
  }
  return std::unexpected(std::string("无法分配新的工作项 id"));
}

}  // namespace

std::expected<WorkItem, std::string> create_work_item(const std::filesystem::path& project_root,
                                                      std::string_view org_ref, const NewWorkItem& request) {
  auto org = resolve_current_org(project_root, org_ref);
  if (!org) return std::unexpected(std::move(org.error()));
  WorkItem item;
  item.title = base::trimmed_unicode_space(request.title);
  item.goal = base::trimmed_unicode_space(request.goal);
  if (item.title.empty() || item.goal.empty()) return std::unexpected(std::string("brief 需要非空 title 与 goal"));
  const auto role = std::ranges::find(org->roles, request.role, &OrgRole::id);
  if (role == org->roles.end())
    return std::unexpected(fmt::format("角色 `{}` 不在 org `{}` 中", request.role, org->id));
  auto folder = org_dir(project_root, org->id);
  if (!folder) return std::unexpected(std::move(folder.error()));
  item.role = request.role;
  item.status = "planned";
  item.created_at = item.updated_at = now_local_timestamp();
  item.depends_on = base::trimmed_unicode_space(request.depends_on);
  item.acceptance = base::trimmed_unicode_space(request.acceptance);
  item.test_command = base::trimmed_unicode_space(request.test_command);
  item.verification = std::string(normalised_verification(request.verification, item.test_command));
  item.max_attempts = request.max_attempts == 0 ? kDefaultAttempts : std::min(request.max_attempts, kMostAttempts);
  if (request.parent_item && !base::is_unicode_blank(*request.parent_item))
    item.parent_item = base::trimmed_unicode_space(*request.parent_item);
  item.team_id = request.team_id && !base::is_unicode_blank(*request.team_id)
                     ? base::trimmed_unicode_space(*request.team_id)
                     : org->id;

  std::error_code ec;
  std::filesystem::create_directories(*folder / "briefs", ec);
  if (ec) return std::unexpected(ec.message());
  auto id = claim_work_item_id(*folder);
  if (!id) return std::unexpected(std::move(id.error()));
  item.id = std::move(*id);
  item.brief_path = fmt::format("briefs/{}.md", item.id);
  if (auto written = write_org_file(*folder / item.brief_path, brief_text(item, *role, *item.team_id)); !written) {
    std::filesystem::remove(*folder / item.brief_path, ec);  // the claim goes with the failed write
    return std::unexpected(std::move(written.error()));
  }
  if (auto saved = save_work_item(project_root, org->id, item); !saved) return std::unexpected(std::move(saved.error()));
  auto logged = append_event(project_root, org->id, "backlog.jsonl", "created", item.created_at,
                             {{"id", item.id}, {"role", item.role}, {"status", item.status}, {"title", item.title}});
  if (!logged) return std::unexpected(std::move(logged.error()));
  notify(project_root, org->id, item, "created");
  return item;
}

std::expected<WorkItem, std::string> create_work_item_basic(const std::filesystem::path& project_root,
                                                            std::string_view org_ref, std::string_view title,
                                                            std::string_view goal, std::string_view role,
                                                            std::string_view depends_on, std::string_view acceptance) {
  NewWorkItem request;
  request.title = std::string(title);
  request.goal = std::string(goal);
  request.role = std::string(role);
  request.depends_on = std::string(depends_on);
  request.acceptance = std::string(acceptance);
  return create_work_item(project_root, org_ref, request);
}

std::expected<WorkItem, std::string> update_work_item_status(const std::filesystem::path& project_root,
                                                             std::string_view org_ref, std::string_view item_id,
                                                             std::string_view status_text, std::string_view note_text,
                                                             Gates gates) {
  const std::string status = base::unicode_lower(base::trim_unicode_space(status_text));
  if (std::ranges::find(kWorkItemStatuses, status) == kWorkItemStatuses.end())
    return std::unexpected(fmt::format(
        "未知工作项状态 `{}`（可用：planned / dispatched / running / blocked / review / done / failed / cancelled / vetoed）",
        status));
  const std::string note = base::trimmed_unicode_space(note_text);
  const bool force = gates == Gates::Force;
  if (force && note.empty()) return std::unexpected(std::string("force=true 必须在 note 写明跳过依赖/验收门禁的原因"));
  auto org = resolve_current_org(project_root, org_ref);
  if (!org) return std::unexpected(std::move(org.error()));

  std::vector<std::string> skipped;
  auto item = with_work_item(project_root, org->id, item_id, [&](WorkItem& w) -> std::expected<void, std::string> {
    if (w.status == "vetoed" && status == "done")
      return std::unexpected(fmt::format("工作项 `{}` 已被 reviewer veto，不能直接标 done；请先修改方案并调用 "
                                         "agent_org(action=resolve_veto) 记录改法",
                                         item_id));
    if (status == "done" || status == "running") {
      const auto all = list_org_state_entries(project_root, *org);
      const auto labels = unfinished_dependency_labels(w, all ? *all : std::vector<WorkItem>{});
      if (!labels.empty() && !force)
        return std::unexpected(fmt::format("工作项 `{}` 依赖未完成：{}；完成后才能标 `{}`。确需跳过请 force=true", item_id,
                                           fmt::join(labels, "、"), status));
      skipped = labels;
    }
    if (status == "done" && org->kind == OrgKind::Program) {
      const auto children = list_program_children(project_root, *org, w.id);
      const auto labels = open_work_item_lines(children);
      if (!labels.empty() && !force)
        return std::unexpected(fmt::format("program 工作项 `{}` 的子项未全部完成：{}；完成后才能标 done。确需跳过请 force=true",
                                           item_id, fmt::join(labels, "、")));
      skipped.insert(skipped.end(), labels.begin(), labels.end());
    }
    if (status == "done" && !force) {
      const auto command = base::trim_unicode_space(w.test_command);
      if (deliverable_kind(w) == "tests" && !command.empty() && !w.last_test_passed)
        return std::unexpected(fmt::format(
            "工作项 `{0}` 有验收命令 `{1}`，但缺少最近一次通过的测试证据；请先调用 run_project_tests(work_item_id={0}) "
            "并确保 exit_code=0；若是文档/产物类工作项，请在 brief 里改用 verification=docs/artifact/manual，或 force=true + "
            "note 说明绕过原因",
            item_id, command));
      if (!w.last_review_passed)
        return std::unexpected(fmt::format(
            "工作项 `{0}` 默认必须经 reviewer 复审通过才能 done；请调用 agent_org(action=review, id={0}, verdict=pass, "
            "note=\"结论 + file:line + 最小修复建议\")，或 force=true + note 说明绕过原因",
            item_id));
    }
    if (status == "running") {
      void_test_evidence(w);
      w.last_review_passed = false;
    }
    w.status = status;
    w.updated_at = now_local_timestamp();
    if (!note.empty()) w.note = note;
    return {};
  });
  if (!item) return item;
  const WorkItem& w = *item;
  auto logged = append_event(project_root, org->id, "backlog.jsonl", "updated", w.updated_at,
                             {{"id", w.id}, {"note", w.note}, {"status", w.status}});
  if (logged && force)
    logged = append_event(project_root, org->id, "backlog.jsonl", "gate_forced", w.updated_at,
                          {{"id", w.id}, {"reason", note}, {"status", w.status}});
  if (logged && !skipped.empty())
    logged = append_event(project_root, org->id, "backlog.jsonl", "deps_forced", w.updated_at,
                          {{"id", w.id}, {"missing", skipped}, {"reason", note}, {"status", w.status}});
  if (logged && !is_open_work_status(w.status))
    logged = append_event(project_root, org->id, "journal.jsonl", "work_item_closed", w.updated_at,
                          {{"id", w.id}, {"note", w.note}, {"status", w.status}});
  if (!logged) return std::unexpected(std::move(logged.error()));
  notify(project_root, org->id, w, "status");
  if (w.status == "done")
    if (const auto n = notices(); n.notify_dependents_ready) n.notify_dependents_ready(project_root, org->id, w);
  return item;
}

std::expected<WorkItem, std::string> record_work_item_test(const std::filesystem::path& project_root,
                                                           std::string_view org_ref, std::string_view item_id,
                                                           std::string_view command_text, std::int32_t exit_code,
                                                           std::string_view output) {
  auto org = resolve_current_org(project_root, org_ref);
  if (!org) return std::unexpected(std::move(org.error()));
  const std::string command = base::trimmed_unicode_space(command_text);
  const bool passed = exit_code == 0;
  auto item = with_work_item(project_root, org->id, item_id, [&](WorkItem& w) -> std::expected<void, std::string> {
    if (w.max_attempts == 0) w.max_attempts = kDefaultAttempts;
    if (!command.empty()) w.test_command = command;
    w.last_test_command = command;
    w.last_test_exit_code = exit_code;
    w.updated_at = w.last_test_at = now_local_timestamp();
    w.last_test_output = std::string(base::prefix_chars(base::trim_unicode_space(output), kErrorChars));
    w.last_test_passed = passed;
    if (passed) {
      w.last_error.clear();
    } else {
      w.attempts = one_more(w.attempts);
      w.last_error = w.last_test_output;
      w.last_review_passed = false;
    }
    return {};
  });
  if (!item) return item;
  auto logged = append_event(project_root, org->id, "backlog.jsonl", "test", item->updated_at,
                             {{"attempts", item->attempts}, {"command", command}, {"exit_code", exit_code},
                              {"id", item->id}, {"passed", passed}});
  if (!logged) return std::unexpected(std::move(logged.error()));
  if (!passed && reached_limit(*item)) notify(project_root, org->id, *item, "attempt_limit");
  return item;
}

std::expected<WorkItem, std::string> record_work_item_attempt(const std::filesystem::path& project_root,
                                                              std::string_view org_ref, std::string_view item_id,
                                                              std::string_view error_text, std::string_view command_text) {
  auto org = resolve_current_org(project_root, org_ref);
  if (!org) return std::unexpected(std::move(org.error()));
  const std::string command = base::trimmed_unicode_space(command_text);
  const std::string error(base::prefix_chars(base::trim_unicode_space(error_text), kErrorChars));
  auto item = with_work_item(project_root, org->id, item_id, [&](WorkItem& w) -> std::expected<void, std::string> {
    if (w.max_attempts == 0) w.max_attempts = kDefaultAttempts;
    w.attempts = one_more(w.attempts);
    if (!command.empty()) w.test_command = w.last_test_command = command;
    if (!error.empty()) w.last_error = error;
    w.last_test_output = error;
    w.updated_at = w.last_test_at = now_local_timestamp();
    w.last_test_exit_code.reset();
    w.last_test_passed = w.last_review_passed = false;
    return {};
  });
  if (!item) return item;
  auto logged = append_event(project_root, org->id, "backlog.jsonl", "attempt", item->updated_at,
                             {{"attempts", item->attempts}, {"id", item->id}, {"last_error", item->last_error},
                              {"max_attempts", item->max_attempts}});
  if (!logged) return std::unexpected(std::move(logged.error()));
  if (reached_limit(*item)) notify(project_root, org->id, *item, "attempt_limit");
  return item;
}

std::expected<WorkItem, std::string> review_work_item(const std::filesystem::path& project_root,
                                                      std::string_view org_ref, std::string_view item_id,
                                                      std::string_view role_text, Verdict verdict,
                                                      std::string_view note_text) {
  auto org = resolve_current_org(project_root, org_ref);
  if (!org) return std::unexpected(std::move(org.error()));
  if (auto id = validate_org_id(item_id); !id) return std::unexpected(std::move(id.error()));
  const std::string note(base::prefix_chars(base::trim_unicode_space(note_text), kReviewChars));
  if (note.empty())
    return std::unexpected(std::string("review 需要非空 note（结论 + file:line + 最小修复建议）；空结论不能作为复审证据"));
  const std::string role =
      base::is_unicode_blank(role_text) ? std::string("reviewer") : base::trimmed_unicode_space(role_text);
  const bool passed = verdict == Verdict::Pass;
  bool sent_back = false;
  auto item = with_work_item(project_root, org->id, item_id, [&](WorkItem& w) -> std::expected<void, std::string> {
    if (!is_open_work_status(w.status))
      return std::unexpected(
          fmt::format("工作项 `{}` 已关闭（{}），不能再 review；需要返工请先更新状态", item_id, w.status));
    w.updated_at = w.last_review_at = now_local_timestamp();
    w.last_review_role = role;
    w.last_review_notes = note;
    w.last_review_passed = passed;
    if (!passed) {
      void_test_evidence(w);
      if (w.status == "review") {
        w.status = "running";
        sent_back = true;
      }
    }
    return {};
  });
  if (!item) return item;
  const std::string_view word = passed ? "passed" : "failed";
  auto logged = append_event(project_root, org->id, "backlog.jsonl", "review", item->updated_at,
                             {{"id", item->id}, {"notes", note}, {"passed", passed}, {"role", role},
                              {"sent_back", sent_back}, {"status", item->status}});
  if (logged)
    logged = append_event(project_root, org->id, "journal.jsonl",
                          passed ? "work_item_review_passed" : "work_item_review_failed", item->updated_at,
                          {{"id", item->id}, {"role", role}, {"verdict", std::string(word)}});
  if (!logged) return std::unexpected(std::move(logged.error()));
  notify(project_root, org->id, *item, passed ? "review_pass" : "review_fail");
  return item;
}

std::expected<WorkItem, std::string> veto_work_item(const std::filesystem::path& project_root, std::string_view org_ref,
                                                    std::string_view item_id, std::string_view role_text,
                                                    std::string_view reason_text) {
  auto org = resolve_current_org(project_root, org_ref);
  if (!org) return std::unexpected(std::move(org.error()));
  const std::string reason = base::trimmed_unicode_space(reason_text);
  if (reason.empty()) return std::unexpected(std::string("veto 需要非空 reason"));
  const std::string role =
      base::is_unicode_blank(role_text) ? std::string("reviewer") : base::trimmed_unicode_space(role_text);
  auto item = with_work_item(project_root, org->id, item_id, [&](WorkItem& w) -> std::expected<void, std::string> {
    if (!is_open_work_status(w.status))
      return std::unexpected(fmt::format("工作项 `{}` 已关闭（{}），不能再 veto", item_id, w.status));
    const std::string old_note = base::trimmed_unicode_space(w.note);
    w.note = fmt::format("veto by {}: {}", role, reason);
    if (!old_note.empty()) w.note += " · 原备注: " + old_note;
    w.status = "vetoed";
    w.last_review_passed = false;
    w.updated_at = now_local_timestamp();
    return {};
  });
  if (!item) return item;
  auto logged = append_event(project_root, org->id, "backlog.jsonl", "vetoed", item->updated_at,
                             {{"id", item->id}, {"reason", reason}, {"role", role}, {"status", item->status}});
  if (logged)
    logged = append_event(project_root, org->id, "journal.jsonl", "work_item_vetoed", item->updated_at,
                          {{"id", item->id}, {"reason", reason}, {"role", role}});
  if (!logged) return std::unexpected(std::move(logged.error()));
  notify(project_root, org->id, *item, "veto");
  return item;
}

std::expected<WorkItem, std::string> resolve_work_item_veto(const std::filesystem::path& project_root,
                                                            std::string_view org_ref, std::string_view item_id,
                                                            std::string_view role_text, std::string_view reason_text) {
  auto org = resolve_current_org(project_root, org_ref);
  if (!org) return std::unexpected(std::move(org.error()));
  auto current = load_work_item(project_root, org->id, item_id);
  if (!current) return current;
  if (current->status != "vetoed")
    return std::unexpected(fmt::format("工作项 `{}` 当前不是 vetoed（{}），无需 resolve_veto", item_id, current->status));
  const std::string role =
      base::is_unicode_blank(role_text) ? std::string("firstmate") : base::trimmed_unicode_space(role_text);
  const std::string reason = base::trimmed_unicode_space(reason_text);
  auto item = update_work_item_status(project_root, org->id, item_id, "review",
                                      fmt::format("veto resolved by {}: {}", role, reason), Gates::Keep);
  if (!item) return item;
  return appended(append_event(project_root, org->id, "journal.jsonl", "work_item_veto_resolved", item->updated_at,
                               {{"id", item->id}, {"reason", reason}, {"role", role}}),
                  std::move(*item));
}

}  // namespace zelt::agent_org
