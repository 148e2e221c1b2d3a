#include "ai/agent_org/secondmate_jobs_report.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "ai/agent_org/secondmate_job.hpp"
#include "base/file_bytes.hpp"

namespace zelt::agent_org {

namespace {

constexpr std::size_t kListedJobs = 20;

}  // namespace

std::expected<std::string, std::string> secondmate_jobs_report(
    const std::expected<std::filesystem::path, std::string>& org_folder) {
  if (!org_folder) return std::unexpected(org_folder.error());
  const auto folder = *org_folder / "secondmate" / "jobs";
  std::vector<LocalSecondmateJob> jobs;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const auto& path = it->path();
    if (path.extension() != ".json") continue;
    const auto bytes = base::read_file_bytes(path);
    if (!bytes || !*bytes) continue;
    auto job = local_secondmate_job_from_json(**bytes);
    if (job) jobs.push_back(std::move(*job));
  }
  if (jobs.empty()) return "没有 secondmate job。";
  std::stable_sort(jobs.begin(), jobs.end(),
                   [](const LocalSecondmateJob& a, const LocalSecondmateJob& b) { return a.created_at > b.created_at; });
  auto report = fmt::format("secondmate jobs {} 个：", jobs.size());
  for (std::size_t i = 0; i < jobs.size() && i < kListedJobs; ++i) {
    const auto& job = jobs[i];
    report += fmt::format("\n- {} · {} · work_item={} · ingested={} · {}", job.request.job_id,
                          job.request.secondmate_id, job.request.work_item_id, job.ingested, job.created_at);
  }
  return report;
}

}  // namespace zelt::agent_org
