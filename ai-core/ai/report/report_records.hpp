// The records the problem reports leave on disk besides the report itself: one incident of a
// failed thread (`ai/reports/incidents/{ts}.json`), the pointer to the latest incident
// (`ai/reports/pending.json`) and one line of `ai/reports/submitted.jsonl` per delivered report.
// Only written, each in its key order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ai/config/problem_report.hpp"
#include "ai/config/report_settings.hpp"
#include "base/record/record.hpp"

namespace zelt::report {

// One failure of a thread, as the failure hook reported it.
struct IncidentRecord {
  std::int64_t ts = 0;
  config::ReportKind kind = config::ReportKind::Bug;
  std::string message;
  std::string version;
  std::string platform;
  std::string log_tail;
  std::string config_redacted;
  // Written only when present; the failure hook supplies none.
  std::optional<std::string> context_tail;
};

constexpr auto record_fields(record::of<IncidentRecord>) {
  using R = IncidentRecord;
  using record::field;
  return record::describe<R>("IncidentRecord", field("ts", &R::ts), field("kind", &R::kind),
                             field("message", &R::message), field("version", &R::version),
                             field("platform", &R::platform), field("log_tail", &R::log_tail),
                             field("config_redacted", &R::config_redacted),
                             field("context_tail", &R::context_tail, record::skip_if_none));
}
ZELT_RECORD_CODEC_DECLARE(IncidentRecord);

// The latest incident: its file and what it says.
struct PendingIncident {
  std::string incident;
  std::int64_t ts = 0;
  config::ReportKind kind = config::ReportKind::Bug;
  std::string message;
};

constexpr auto record_fields(record::of<PendingIncident>) {
  using R = PendingIncident;
  using record::field;
  return record::describe<R>("PendingIncident", field("incident", &R::incident), field("ts", &R::ts),
                             field("kind", &R::kind), field("message", &R::message));
}
ZELT_RECORD_CODEC_DECLARE(PendingIncident);

// One delivered report: the channel actually used (never Auto) and the first 500 characters of
// the delivery message.
struct SubmittedReportLine {
  std::string id;
  std::int64_t ts = 0;
  config::ReportKind kind = config::ReportKind::Bug;
  config::Severity severity = config::Severity::Medium;
  config::ReportSource source = config::ReportSource::User;
  config::ReportChannel channel = config::ReportChannel::Local;
  std::string message;
};

constexpr auto record_fields(record::of<SubmittedReportLine>) {
  using R = SubmittedReportLine;
  using record::field;
  return record::describe<R>("SubmittedReportLine", field("id", &R::id), field("ts", &R::ts), field("kind", &R::kind),
                             field("severity", &R::severity), field("source", &R::source),
                             field("channel", &R::channel), field("message", &R::message));
}
ZELT_RECORD_CODEC_DECLARE(SubmittedReportLine);

}  // namespace zelt::report
