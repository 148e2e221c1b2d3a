// A problem report: one bug report or piece of feedback as the report submission builds it, and
// the words that say what it is, how grave it is and who filed it. The report is only written:
// as a JSON value (the `envelope` of the message sent to a report endpoint, its keys sorted) and
// as indented text in the reports folder (keys in this order).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/record/enumeration.hpp"
#include "base/record/record.hpp"

namespace zelt::config {

enum class ReportKind : std::uint8_t { Bug, Feedback };
constexpr auto record_words(record::of<ReportKind>) {
  return record::words<ReportKind>("ReportKind", "bug", "feedback");
}
enum class Severity : std::uint8_t { Low, Medium, High, Critical };
constexpr auto record_words(record::of<Severity>) {
  return record::words<Severity>("Severity", "low", "medium", "high", "critical");
}
// The user, the model, or the panic hook.
enum class ReportSource : std::uint8_t { User, Ai, Panic };
constexpr auto record_words(record::of<ReportSource>) {
  return record::words<ReportSource>("ReportSource", "user", "ai", "panic");
}

// The optional parts a reporter did not give are left out (the empty texts and the absent
// agent, model and backend); an unknown build is written as null, and `artifacts` always stands,
// also empty. `config_redacted` holds the configuration with its secrets already masked.
struct ProblemReport {
  std::string id;
  std::string created_at;
  ReportKind kind = ReportKind::Bug;
  Severity severity = Severity::Medium;
  ReportSource source = ReportSource::User;
  std::string app;
  std::string version;
  std::optional<std::string> build;
  std::string os;
  std::string locale;
  std::string component;
  std::string summary;
  std::string details;
  std::string steps;
  std::string expected;
  std::string actual;
  std::optional<std::string> agent;
  std::optional<std::string> model;
  std::optional<std::string> backend;
  std::string log_tail;
  std::string config_redacted;
  std::vector<std::string> artifacts;  // paths of the files stored with the report
  bool operator==(const ProblemReport&) const = default;
};

constexpr auto record_fields(record::of<ProblemReport>) {
  using R = ProblemReport;
  using record::field;
  using record::skip_if_empty;
  using record::skip_if_none;
  return record::describe<R>(
      "ProblemReport", record::defaults, field("id", &R::id), field("created_at", &R::created_at),
      field("kind", &R::kind), field("severity", &R::severity), field("source", &R::source), field("app", &R::app),
      field("version", &R::version), field("build", &R::build), field("os", &R::os), field("locale", &R::locale),
      field("component", &R::component, skip_if_empty), field("summary", &R::summary),
      field("details", &R::details), field("steps", &R::steps, skip_if_empty),
      field("expected", &R::expected, skip_if_empty), field("actual", &R::actual, skip_if_empty),
      field("agent", &R::agent, skip_if_none), field("model", &R::model, skip_if_none),
      field("backend", &R::backend, skip_if_none), field("log_tail", &R::log_tail),
      field("config_redacted", &R::config_redacted), field("artifacts", &R::artifacts));
}
ZELT_RECORD_CODEC_DECLARE(ProblemReport);

// "写日志附件失败: {error}": the whole error of a report submission whose log attachment file
// ("logs-{id}.log" beside the report) could not be written; {error} is the failed write's own
// text (the operating system's description). The submitter returns it as it is: it neither logs
// it nor tries the write again.
std::string report_log_attachment_error(Error write_error);

}  // namespace zelt::config
