// Problem reports about the system itself, addressed to its makers: a report filed by the model's
// report tool is assembled with a redacted tail of the agent log and a redacted copy of the
// configuration, stored in a folder of its own under `ai/reports`, and delivered to an HTTP
// endpoint, by e-mail or only to the local disk; a failed thread leaves an incident under
// `ai/reports/incidents`. Every text of a request passes the secret redaction before it is stored
// or sent: a report leaves the machine and carries no secret in clear.
//
// Threads: `submit_report` runs on the caller's thread (a tool call) and blocks for the delivery;
// `record_incident` runs on whatever thread failed. No lock guards the report files: each report
// has a folder named by a random id, and each line of `submitted.jsonl` is one append.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ai/config/ai_config.hpp"
#include "ai/config/problem_report.hpp"

namespace zelt::report {

// The application name of a request that gives none, and the report format's version.
inline constexpr std::string_view kDefaultReportApp = "Pelora Zelt";
inline constexpr std::string_view kReportVersion = "1.0.0";
// The word after "@" in the reference of a report sent by e-mail.
inline constexpr std::string_view kMailReferenceDomain = "zelt-agent";

// `ai/reports`, `ai/reports/pending.json`, `ai/reports/incidents` and `ai/reports/submitted.jsonl`
// under the data directory.
std::filesystem::path reports_dir();
std::filesystem::path reports_pending_path();
std::filesystem::path reports_incidents_dir();
std::filesystem::path reports_submitted_path();

// The family and architecture of this build, as the report's `os` and the incident's `platform`
// name them ("linux x86_64").
std::string report_platform_text();

// The configuration as JSON with two-space indentation, every secret value "***"; "{}" when it
// cannot be written. Never fails.
std::string redacted_config_text(const config::AiConfig& config);
// The same for the current configuration.
std::string redacted_config_text();

// Assembles the report of `request` under `config` (its `report` settings decide what the request
// leaves open): a new id, the summary (the request's, else the first visible line of the details
// cut to 200 characters, else "Bug report" / "Feedback"), the redacted log tail and configuration
// as included, and the artifact names. Reads the current log file once. Never fails.
config::ReportRecord build_report_record(const config::ReportRequest& request, const config::AiConfig& config);
// The same under the current configuration.
config::ReportRecord build_report_record(const config::ReportRequest& request);

// The markdown body of a report: title, header lines, then the sections the record fills. Pure.
std::string render_report_markdown(const config::ReportRecord& record);

// Files one report: assembles, stores (`ai/reports/{id}/report-{id}.json`, `.md` and, when
// attached, `logs-{id}.log`), delivers by the configured channel (`auto`: the endpoint when one is
// set, else e-mail when the SMTP settings are complete, else local) and appends the submitted
// line. Errors: "报告功能已禁用（config.report.enabled=false）" (nothing written), the file writes'
// texts, and a delivery failure followed by "；报告已保存到 {md}（目录 {folder}）". The endpoint gets
// one POST (15 s, no redirect followed: the report goes only to the configured address).
std::expected<config::ReportOutcome, std::string> submit_report(const config::ReportRequest& request);

// Records one incident of a failed thread: `ai/reports/incidents/{ts}.json` (a second one within
// the same second "{ts}-{n}.json", the first stays), `ai/reports/pending.json` naming it, and the
// INFO line "故障现场已留存 {path}" under "ai.report". The message is kept to 2000 characters and the
// log tail to the last 8000 characters of the current log file. Never throws; the incident file's
// path, or nothing when it could not be written. Any thread.
std::optional<std::filesystem::path> record_incident(config::ReportKind kind, std::string_view message);

// Makes `record_incident` (kind bug) the incident recorder of the process's failure hook, so each
// failure the hook reports leaves its incident. Start-up, for every host of sessions.
void install_incident_recorder();

}  // namespace zelt::report
