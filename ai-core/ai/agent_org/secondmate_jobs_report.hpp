// The text report of an organisation's locally run secondmate jobs, one JSON file per job in the
// folder secondmate/jobs of the organisation's folder, as the organisation tool shows it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace zelt::agent_org {

// `org_folder` is what resolving the organisation's folder gave: its error text is the result's
// error. Files with the exact extension ".json" that read as a job count; the others and broken
// files are passed over. "没有 secondmate job。" without jobs; else "secondmate jobs {} 个：" and a
// line for each of the 20 latest (by `created_at`, greatest first).
std::expected<std::string, std::string> secondmate_jobs_report(
    const std::expected<std::filesystem::path, std::string>& org_folder);

}  // namespace zelt::agent_org
