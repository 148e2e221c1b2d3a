#include "ai/secondmate/secondmate_dispatch.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/org_budget.hpp"
#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/org_lifecycle.hpp"
#include "ai/secondmate/secondmate_client.hpp"
#include "ai/agent_org/work_item_store.hpp"
#include "ai/team_im/room_log.hpp"
#include "ai/team_im/team_notice.hpp"
#include "base/file_lock.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "log/log.hpp"
#include "log/redaction.hpp"

namespace zelt::secondmate {

namespace {

using agent_org::LocalSecondmateJob;
using agent_org::SecondmateJobStatus;

constexpr std::size_t kStoredErrorChars = 1000;
constexpr std::size_t kJournalErrorChars = 500;
constexpr std::size_t kSummaryChars = 1200;
// A poll waits this long for another poll of the same job: one status request (10 s) and an
// ingestion fit in it with room to spare.
constexpr std::chrono::seconds kPollLockWait{30};

template <class T>
using Outcome = std::expected<T, std::string>;

// The comma-separated paths trimmed, blanks dropped, the first kMaxContextPaths kept.
std::vector<std::string> split_context_paths(std::string_view text) {
  std::vector<std::string> paths;
  std::size_t start = 0;
  while (start <= text.size() && paths.size() < kMaxContextPaths) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    auto path = base::trimmed_unicode_space(text.substr(start, comma - start));
    if (!path.empty()) paths.push_back(std::move(path));
    start = comma + 1;
  }
  return paths;
}

// The budget refusal of a dispatch, when the organisation enforces a budget that is used up.
std::optional<std::string> budget_refusal(const std::filesystem::path& project_root,
                                          const agent_org::OrgDefinition& org) {
  if (!org.budget || !org.budget->enforce) return std::nullopt;
  const auto used = agent_org::load_usage_json(project_root, org.id);
  if (org.budget->max_tokens && used.tokens >= *org.budget->max_tokens)
    return fmt::format("org `{}` 预算已超限：tokens {}/{}，secondmate_dispatch 被拒", org.id, used.tokens,
                       *org.budget->max_tokens);
  if (org.budget->max_cost_usd && used.cost_usd >= *org.budget->max_cost_usd)
    return fmt::format("org `{}` 预算已超限：cost ${:.4f}/${:.4f}，secondmate_dispatch 被拒", org.id, used.cost_usd,
                       *org.budget->max_cost_usd);
  return std::nullopt;
}

// The work item file as a dispatch reads it, with the read and parse texts naming the path.
Outcome<agent_org::WorkItem> read_dispatched_item(const std::filesystem::path& project_root, std::string_view org_id,
                                                  std::string_view item_id) {
  const auto path = agent_org::work_item_state_path(project_root, org_id, item_id);
  if (!path) return std::unexpected(path.error());
  const auto text = agent_org::read_org_file_text(*path);
  if (!text) return std::unexpected(fmt::format("读取工作项 {} 失败: {}", path->string(), text.error()));
  auto item = agent_org::work_item_from_json(*text);
  if (!item) return std::unexpected(fmt::format("解析工作项 {} 失败: {}", path->string(), item.error().message));
  return std::move(*item);
}

// Appends one event line to the journal of organisation `org_id`.
Outcome<void> journal(const std::filesystem::path& project_root, std::string_view org_id, nlohmann::json line) {
  const auto folder = agent_org::org_dir(project_root, org_id);
  if (!folder) return std::unexpected(folder.error());
  return agent_org::append_org_journal(*folder, std::move(line));
}

// The secondmate a stored job belongs to, with the address and token a poll or a cancel uses: the
// job's own address when it has one, the token from the secondmate's current entry.
struct JobPeer {
  std::string base_url;
  std::string token;
};

Outcome<JobPeer> job_peer(const std::filesystem::path& project_root, std::string_view org_ref,
                          const LocalSecondmateJob& job) {
  const auto org = agent_org::resolve_current_org(project_root, org_ref);
  if (!org) return std::unexpected(org.error());
  const auto secondmate = find_secondmate(*org, job.request.secondmate_id);
  if (!secondmate) return std::unexpected(secondmate.error());
  std::string base = job.endpoint;
  if (base.empty()) {
    auto current = secondmate_base_url(*secondmate);
    if (!current) return std::unexpected(current.error());
    base = std::move(*current);
  }
  auto token = secondmate_token(*secondmate, base);
  if (!token) return std::unexpected(token.error());
  return JobPeer{std::move(base), std::move(*token)};
}

// The job file of `job_id` in the organisation `org_ref` names.
Outcome<std::filesystem::path> job_file(const std::filesystem::path& project_root, std::string_view org_ref,
                                        std::string_view job_id) {
  const auto org = agent_org::resolve_current_org(project_root, org_ref);
  if (!org) return std::unexpected(org.error());
  return secondmate_job_path(project_root, org->id, job_id);
}

std::string report_text(const LocalSecondmateJob& job, const SecondmateJobStatus& status,
                        const agent_org::SecondmateJobResult& result) {
  const auto& r = job.request;
  std::string text = fmt::format(
      "# secondmate report · {}\n\n- job: `{}`\n- org: `{}`\n- work_item: `{}`\n- secondmate: `{}`\n- status: `{}`\n"
      "- tokens: {}\n\n{}\n",
      r.title, r.job_id, r.org_id, r.work_item_id, r.secondmate_id, status.status, status.usage.tokens,
      result.report_markdown);
  if (!result.warnings.empty()) {
    text += "\n## Warnings\n\n";
    for (const auto& warning : result.warnings) text += fmt::format("- {}\n", warning);
  }
  return text;
}

Outcome<std::string> poll_locked(const std::filesystem::path& project_root, std::string_view org_ref,
                                 std::string_view job_id, const std::filesystem::path& path) {
  auto job = load_secondmate_job(path);
  if (!job) return std::unexpected(job.error());
  const auto peer = job_peer(project_root, org_ref, *job);
  if (!peer) return std::unexpected(peer.error());
  const auto reply = request_secondmate_job_status(peer->base_url, peer->token, job_id);
  if (!reply) {
    const std::string& error = reply.error();
    const bool timed_out =
        error.find("timed out") != std::string::npos || error.find("timeout") != std::string::npos;
    const std::string word = timed_out ? "timeout" : "failed";
    std::string stored(base::prefix_chars(error, kStoredErrorChars));
    // A failure already on record is not journalled again.
    const bool unchanged = job->last_status == word && job->last_error == stored;
    job->last_status = word;
    job->last_error = std::move(stored);
    (void)save_secondmate_job(project_root, *job);
    if (!unchanged) record_secondmate_failure(project_root, *job, word, error);
    return std::unexpected(fmt::format("secondmate job `{}` 状态查询{}：{}（已记录 secondmate_failed）",
                                       job->request.job_id, timed_out ? "超时" : "失败", error));
  }
  const SecondmateJobStatus& status = *reply;
  const bool failed_before = job->last_status == "timeout" || job->last_status == "failed";
  job->last_status = status.status;
  job->last_error.clear();
  (void)save_secondmate_job(project_root, *job);
  if (status.status == "failed" && !failed_before)
    record_secondmate_failure(project_root, *job, "failed", status.error.value_or("remote job failed"));

  std::string text = fmt::format("secondmate job `{}` · status={} · tokens={} · cost=${:.4f}", job->request.job_id,
                                 status.status, status.usage.tokens, status.usage.cost_usd);
  if (status.progress && !status.progress->empty()) text += "\nprogress: " + *status.progress;
  if (status.error && !status.error->empty()) text += "\nerror: " + *status.error;
  if (status.result) {
    text += fmt::format("\n\nsummary: {}", base::prefix_chars(status.result->summary, kSummaryChars));
    if (status.status == "done" && !job->ingested) {
      const auto report = ingest_secondmate_result(project_root, *job, status);
      if (!report) return std::unexpected(report.error());
      text += "\nreport: " + *report;
    }
  }
  return text;
}

}  // namespace

std::string new_secondmate_job_id() {
  return fmt::format("smjob-{}-{}", base::local_time_text(std::chrono::system_clock::now(), "%Y%m%d-%H%M%S"),
                     base::uuid_v4().substr(0, 6));
}

std::expected<std::filesystem::path, std::string> secondmate_jobs_dir(const std::filesystem::path& project_root,
                                                                      std::string_view org_id) {
  auto folder = agent_org::org_dir(project_root, org_id);
  if (!folder) return std::unexpected(folder.error());
  return *folder / "secondmate" / "jobs";
}

std::expected<std::filesystem::path, std::string> secondmate_job_path(const std::filesystem::path& project_root,
                                                                      std::string_view org_id,
                                                                      std::string_view job_id) {
  const auto id = agent_org::validate_org_id(job_id);
  if (!id) return std::unexpected(id.error());
  auto folder = secondmate_jobs_dir(project_root, org_id);
  if (!folder) return std::unexpected(folder.error());
  return *folder / (*id + ".json");
}

std::expected<LocalSecondmateJob, std::string> load_secondmate_job(const std::filesystem::path& path) {
  const auto text = agent_org::read_org_file_text(path);
  if (!text) return std::unexpected(fmt::format("读取 secondmate job {} 失败: {}", path.string(), text.error()));
  auto job = agent_org::local_secondmate_job_from_json(*text);
  if (!job) return std::unexpected(fmt::format("解析 secondmate job 失败: {}", job.error().message));
  return std::move(*job);
}

std::expected<void, std::string> save_secondmate_job(const std::filesystem::path& project_root,
                                                     const LocalSecondmateJob& job) {
  const auto path = secondmate_job_path(project_root, job.request.org_id, job.request.job_id);
  if (!path) return std::unexpected(path.error());
  return agent_org::write_org_file(*path, record::to_text_pretty(job));
}

std::string redact_for_secondmate(const std::filesystem::path& project_root, std::string_view text) {
  std::string redacted = log::redact_json_or_text(text);
  const std::string root = project_root.string();
  if (root.empty()) return redacted;
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = redacted.find(root); at != std::string::npos; at = redacted.find(root, start)) {
    out.append(redacted, start, at - start);
    out += "<project>";
    start = at + root.size();
  }
  out.append(redacted, start);
  return out;
}

std::expected<std::string, std::string> dispatch_to_secondmate(const std::filesystem::path& project_root,
                                                               std::string_view org_ref,
                                                               std::string_view secondmate_id,
                                                               std::string_view work_item_id,
                                                               std::string_view context_paths,
                                                               std::uint64_t max_tokens) {
  const auto org = agent_org::resolve_current_org(project_root, org_ref);
  if (!org) return std::unexpected(org.error());
  const auto secondmate = find_secondmate(*org, secondmate_id);
  if (!secondmate) return std::unexpected(secondmate.error());
  if (!secondmate->enabled) return std::unexpected(fmt::format("secondmate `{}` 已禁用", secondmate->id));
  if (base::trim_unicode_space(secondmate->mode) != "report")
    return std::unexpected(
        fmt::format("secondmate `{}` mode={} 未开放（P1 仅 report）", secondmate->id, secondmate->mode));
  if (auto refusal = budget_refusal(project_root, *org)) return std::unexpected(std::move(*refusal));

  const std::string item_id = base::trimmed_unicode_space(work_item_id);
  if (item_id.empty()) return std::unexpected(std::string("secondmate_dispatch 需要工作项 id（id）"));
  if (const auto valid = agent_org::validate_org_id(item_id); !valid) return std::unexpected(valid.error());
  const auto item = read_dispatched_item(project_root, org->id, item_id);
  if (!item) return std::unexpected(item.error());
  const auto brief = agent_org::read_work_item_brief(project_root, org->id, item_id);
  if (!brief) return std::unexpected(brief.error());
  auto paths = split_context_paths(context_paths);

  const auto base = secondmate_base_url(*secondmate);
  if (!base) return std::unexpected(base.error());
  const auto token = secondmate_token(*secondmate, *base);
  if (!token) return std::unexpected(token.error());
  const std::uint64_t job_tokens = max_tokens == 0 ? kDefaultJobTokens : std::min(max_tokens, kMaxJobTokens);
  const std::string job_id = new_secondmate_job_id();

  // The limit counts the bytes that would leave the machine.
  std::string brief_markdown = redact_for_secondmate(project_root, *brief);
  if (brief_markdown.size() > kMaxBriefBytes)
    return std::unexpected(fmt::format("brief 超过 {} KB，拒绝发送到 secondmate", kMaxBriefBytes / 1024));
  const auto role = std::find_if(org->roles.begin(), org->roles.end(),
                                 [&](const agent_org::OrgRole& r) { return r.id == item->role; });

  agent_org::SecondmateJobRequest request{
      .schema = 1,
      .job_id = job_id,
      .org_id = org->id,
      .work_item_id = item_id,
      .secondmate_id = secondmate->id,
      .mode = "report",
      .role = item->role,
      .agent = secondmate->agent,
      .title = redact_for_secondmate(project_root, item->title),
      .goal = redact_for_secondmate(project_root, item->goal),
      .instructions = role == org->roles.end() ? std::string() : redact_for_secondmate(project_root, role->instructions),
      .brief_markdown = std::move(brief_markdown),
      .acceptance = redact_for_secondmate(project_root, item->acceptance),
      .context_paths = std::move(paths),
      .workspace_key = secondmate->workspace_key,
      .limits = {.max_rounds = 12, .max_tokens = job_tokens, .max_cost_usd = 1.0, .timeout_secs = 1800},
      .idempotency_key = fmt::format("{}/{}/{}", org->id, item_id, job_id),
  };
  const auto accepted = submit_secondmate_job(*base, *token, request);
  if (!accepted) return std::unexpected(accepted.error());

  const LocalSecondmateJob job{.request = std::move(request),
                               .endpoint = *base,
                               .token_env = secondmate->token_env,
                               .workspace_key = secondmate->workspace_key,
                               .created_at = agent_org::now_local_timestamp(),
                               .ingested = false,
                               .last_status = accepted->status,
                               .last_error = {}};
  if (const auto saved = save_secondmate_job(project_root, job); !saved) return std::unexpected(saved.error());
  const auto journalled = journal(project_root, org->id,
                                  {{"event", "secondmate_dispatched"},
                                   {"job_id", job_id},
                                   {"secondmate_id", secondmate->id},
                                   {"work_item_id", item_id},
                                   {"mode", "report"},
                                   {"remote_status", accepted->status}});
  if (!journalled) return std::unexpected(journalled.error());

  const std::string notice = fmt::format("工作项 {} 已派发到 secondmate `{}`（job={}，report-only）", item_id,
                                         secondmate->id, job_id);
  const std::string room =
      base::is_unicode_blank(item->room_id) ? item_id : base::trimmed_unicode_space(item->room_id);
  (void)team_im::append_room_event(project_root, org->id, room, "handoff", "system", notice, item_id);
  team_im::notify_team_room(project_root, org->id, *item, "handoff");
  return fmt::format("✅ secondmate job `{}` 已派发：{} · work_item={} · status={}（用 secondmate_status 轮询）", job_id,
                     secondmate->id, item_id, accepted->status);
}

std::expected<std::string, std::string> poll_secondmate_job(const std::filesystem::path& project_root,
                                                            std::string_view org_ref, std::string_view job_id) {
  const auto path = job_file(project_root, org_ref, job_id);
  if (!path) return std::unexpected(path.error());
  // Two polls of one job must not both see it done and not yet ingested: the read, the ingestion
  // and the save happen under the job file's sibling lock. A job file that does not exist gets no
  // lock file (its folder may not exist either).
  std::optional<base::FileLock> held;
  if (std::filesystem::exists(*path)) {
    auto lock = base::FileLock::lock_within(base::FileLock::sibling_lock_path(*path),
                                            std::chrono::duration_cast<std::chrono::milliseconds>(kPollLockWait));
    if (!lock) return std::unexpected(fmt::format("锁定 secondmate job `{}` 失败: {}", job_id, lock.error().message));
    if (!*lock) return std::unexpected(fmt::format("secondmate job `{}` 正被另一轮询处理，请稍后重试", job_id));
    held = std::move(*lock);
  }
  return poll_locked(project_root, org_ref, job_id, *path);
}

std::expected<std::string, std::string> cancel_secondmate_job(const std::filesystem::path& project_root,
                                                              std::string_view org_ref, std::string_view job_id) {
  const auto path = job_file(project_root, org_ref, job_id);
  if (!path) return std::unexpected(path.error());
  const auto job = load_secondmate_job(*path);
  if (!job) return std::unexpected(job.error());
  const auto peer = job_peer(project_root, org_ref, *job);
  if (!peer) return std::unexpected(peer.error());
  const auto reply = request_secondmate_job_cancel(peer->base_url, peer->token, job_id);
  if (!reply) return std::unexpected(reply.error());
  const auto journalled = journal(project_root, job->request.org_id,
                                  {{"event", "secondmate_cancelled"},
                                   {"job_id", std::string(job_id)},
                                   {"secondmate_id", job->request.secondmate_id},
                                   {"remote_status", reply->status}});
  if (!journalled) return std::unexpected(journalled.error());
  return fmt::format("✅ secondmate job `{}` 取消请求已发送（status={}）", job_id, reply->status);
}

std::expected<std::string, std::string> ingest_secondmate_result(const std::filesystem::path& project_root,
                                                                 LocalSecondmateJob& job,
                                                                 const SecondmateJobStatus& status) {
  if (!status.result) return std::unexpected(std::string("job 已完成但没有 result"));
  const auto& request = job.request;
  const auto folder = agent_org::org_dir(project_root, request.org_id);
  if (!folder) return std::unexpected(folder.error());
  const std::string report = fmt::format("reports/secondmate-{}.md", request.job_id);
  if (const auto written = agent_org::write_org_file(*folder / report, report_text(job, status, *status.result));
      !written)
    return std::unexpected(written.error());

  // The note line is best effort: an item that is gone or busy keeps its note.
  const std::string note_line = fmt::format("[secondmate] job `{}` · status={} · tokens={} · report={}",
                                            request.job_id, status.status, status.usage.tokens, report);
  (void)agent_org::with_work_item(
      project_root, request.org_id, request.work_item_id, [&](agent_org::WorkItem& item) -> std::expected<void, std::string> {
        // Already noted: leave the file untouched.
        if (item.note.find(note_line) != std::string::npos) return std::unexpected(std::string("noted"));
        if (!base::trim_unicode_space(item.note).empty()) item.note += "\n";
        item.note += note_line;
        item.updated_at = agent_org::now_local_timestamp();
        return {};
      });

  if (const auto counted = agent_org::record_org_usage(project_root, request.org_id, status.usage.tokens,
                                                       status.usage.cost_usd, /*secondmate=*/true);
      !counted)
    log::warn("ai.secondmate", fmt::format("record usage failed for `{}`: {}", request.job_id, counted.error()));

  job.last_status = status.status;
  job.last_error.clear();
  job.ingested = true;
  if (const auto saved = save_secondmate_job(project_root, job); !saved) return std::unexpected(saved.error());
  const auto journalled = journal(project_root, request.org_id,
                                  {{"event", "secondmate_result"},
                                   {"job_id", request.job_id},
                                   {"secondmate_id", request.secondmate_id},
                                   {"work_item_id", request.work_item_id},
                                   {"report", report},
                                   {"tokens", status.usage.tokens}});
  if (!journalled) return std::unexpected(journalled.error());
  return report;
}

void record_secondmate_failure(const std::filesystem::path& project_root, const LocalSecondmateJob& job,
                               std::string_view status, std::string_view error) {
  (void)journal(project_root, job.request.org_id,
                {{"event", "secondmate_failed"},
                 {"job_id", job.request.job_id},
                 {"secondmate_id", job.request.secondmate_id},
                 {"work_item_id", job.request.work_item_id},
                 {"status", std::string(status)},
                 {"error", std::string(base::prefix_chars(error, kJournalErrorChars))}});
}

}  // namespace zelt::secondmate
