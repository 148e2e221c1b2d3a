// Work items handed to secondmates as read-only report jobs, and the local record of each job:
// one pretty JSON file per submitted job in `<org dir>/secondmate/jobs/<job id>.json`, polled and
// cancelled on request; the first poll that sees a job done takes its report into the
// organisation (a report file, a line in the work item's note, the usage as secondmate usage and a
// journal line). Nothing runs in the background. Blocking, on the caller's thread; errors are the
// texts shown to the user and the model. The secondmate's token is never written to any file.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "ai/agent_org/secondmate_job.hpp"

namespace zelt::secondmate {

// The job limits: the default and the cap of a job's model tokens, the bytes of the brief after
// redaction, and the context paths sent.
inline constexpr std::uint64_t kDefaultJobTokens = 200000;
inline constexpr std::uint64_t kMaxJobTokens = 2000000;
inline constexpr std::size_t kMaxBriefBytes = 131072;
inline constexpr std::size_t kMaxContextPaths = 8;

// "smjob-{local %Y%m%d-%H%M%S}-{the first six hexadecimal digits of a fresh random UUID}".
std::string new_secondmate_job_id();

// `<org dir>/secondmate/jobs` of organisation `org_id`, and the job file of `job_id` in it; the id
// checks' texts.
std::expected<std::filesystem::path, std::string> secondmate_jobs_dir(const std::filesystem::path& project_root,
                                                                      std::string_view org_id);
std::expected<std::filesystem::path, std::string> secondmate_job_path(const std::filesystem::path& project_root,
                                                                      std::string_view org_id,
                                                                      std::string_view job_id);

// Reads a job file: "读取 secondmate job {path} 失败: {error}" or "解析 secondmate job 失败: {error}".
std::expected<agent_org::LocalSecondmateJob, std::string> load_secondmate_job(const std::filesystem::path& path);
// Writes the job in its declared key order, indented by two spaces, through a temporary file, at
// the job file of its request's `job_id` in the organisation of its request's `org_id`.
std::expected<void, std::string> save_secondmate_job(const std::filesystem::path& project_root,
                                                     const agent_org::LocalSecondmateJob& job);

// `text` with its secrets masked, then every occurrence of the project root's path replaced by
// "<project>": what a secondmate on another host may see of the project.
std::string redact_for_secondmate(const std::filesystem::path& project_root, std::string_view text);

// Sends work item `work_item_id` of organisation `org_ref` (blank: the first) to secondmate
// `secondmate_id` as a report job: `context_paths` is a comma-separated list (at most 8 sent),
// `max_tokens` 0 means the default 200000 and larger values are capped at 2000000. Refused before
// any request for a disabled secondmate, a mode other than "report", an enforced budget that is
// used up and a brief above 128 KiB after redaction. Writes the job file, the
// "secondmate_dispatched" journal line and a "handoff" room event and team notice.
std::expected<std::string, std::string> dispatch_to_secondmate(const std::filesystem::path& project_root,
                                                               std::string_view org_ref,
                                                               std::string_view secondmate_id,
                                                               std::string_view work_item_id,
                                                               std::string_view context_paths,
                                                               std::uint64_t max_tokens);

// Asks the secondmate for the job's status once and records it in the job file. A failed request
// is stored as "timeout" or "failed" and journalled once per change of the failure; the first
// reply "done" with a result is ingested. Two polls of one job exclude each other through the
// sibling lock of the job file (the second waits up to 30 seconds), so a result is ingested once.
std::expected<std::string, std::string> poll_secondmate_job(const std::filesystem::path& project_root,
                                                            std::string_view org_ref, std::string_view job_id);

// Asks the secondmate to cancel the job and journals "secondmate_cancelled"; the job file is left
// as it is (the next poll sees the remote status).
std::expected<std::string, std::string> cancel_secondmate_job(const std::filesystem::path& project_root,
                                                              std::string_view org_ref, std::string_view job_id);

// Takes a done job's result into its organisation: "reports/secondmate-{job id}.md", the note line
// of the work item (once), the usage counted as secondmate usage (a failure only warned under
// `ai.secondmate`), the job marked ingested and the "secondmate_result" journal line. The report's
// path relative to the organisation folder. Called by poll_secondmate_job under the job's lock.
std::expected<std::string, std::string> ingest_secondmate_result(const std::filesystem::path& project_root,
                                                                 agent_org::LocalSecondmateJob& job,
                                                                 const agent_org::SecondmateJobStatus& status);

// Journals "secondmate_failed" with `status` ("timeout" or "failed") and the first 500 characters
// of `error`; a failure of its own is swallowed.
void record_secondmate_failure(const std::filesystem::path& project_root, const agent_org::LocalSecondmateJob& job,
                               std::string_view status, std::string_view error);

}  // namespace zelt::secondmate
