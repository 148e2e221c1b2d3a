// A problem report: what a caller asks to file (`ReportRequest`), the report the submission
// assembles from it (`ReportRecord`), what a filed report answers (`ReportOutcome`), and the words
// that say what it is, how grave it is and who filed it. The record is only written: as a JSON
// value (the `envelope` of the message sent to a report endpoint, its keys sorted) and as indented
// text in the reports folder (keys in this order). Declared here, below the tools, so that the
// report tool hands its request to the report library that stands above it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/record/enumeration.hpp"
#include "ai/config/report_settings.hpp"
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

// The display words of reports, subjects and tool answers: "Bug" / "Feedback"; "Low", "Medium",
// "High", "Critical"; "User", "AI", "Panic".
std::string_view report_kind_display(ReportKind kind);
std::string_view severity_display(Severity severity);
std::string_view report_source_display(ReportSource source);

// What a caller files. Blank texts and absent options are the report settings' and the
// environment's to decide: a blank `app` is the product's name, a blank `locale` the environment's,
// a blank `summary` the first line of the details.
struct ReportRequest {
  std::string app;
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
  std::optional<std::uint32_t> log_lines;
  ReportKind kind = ReportKind::Bug;
  ReportSource source = ReportSource::User;
  std::optional<bool> include_logs;
  std::optional<bool> include_config;
  Severity severity = Severity::Medium;
  bool operator==(const ReportRequest&) const = default;
};

// What a filed report answers: its id, the delivery message, its markdown file, the mail reference
// (only when it went out by e-mail) and the channel used (never Auto).
struct ReportOutcome {
  std::string report_id;
  std::string message;
  std::filesystem::path path;
  std::optional<std::string> mail_reference;
  ReportChannel channel = ReportChannel::Local;
  bool operator==(const ReportOutcome&) const = default;
};

// The assembled report. The optional parts a reporter did not give are left out (the empty texts and the absent
// agent, model and backend); an unknown build is written as null, and `artifacts` always stands,
// also empty. `config_redacted` holds the configuration with its secrets already masked.
struct ReportRecord {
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
  std::vector<std::string> artifacts;  // names of the files stored with the report
  bool operator==(const ReportRecord&) const = default;
};

constexpr auto record_fields(record::of<ReportRecord>) {
  using R = ReportRecord;
  using record::field;
  using record::skip_if_empty;
  using record::skip_if_none;
  return record::describe<R>(
      "ReportRecord", record::defaults, field("id", &R::id), field("created_at", &R::created_at),
      field("kind", &R::kind), field("severity", &R::severity), field("source", &R::source), field("app", &R::app),
      field("version", &R::version), field("build", &R::build), field("os", &R::os), field("locale", &R::locale),
      field("component", &R::component, skip_if_empty), field("summary", &R::summary),
      field("details", &R::details), field("steps", &R::steps, skip_if_empty),
      field("expected", &R::expected, skip_if_empty), field("actual", &R::actual, skip_if_empty),
      field("agent", &R::agent, skip_if_none), field("model", &R::model, skip_if_none),
      field("backend", &R::backend, skip_if_none), field("log_tail", &R::log_tail),
      field("config_redacted", &R::config_redacted), field("artifacts", &R::artifacts));
}
ZELT_RECORD_CODEC_DECLARE(ReportRecord);

// "写日志附件失败: {error}": the whole error of a report submission whose log attachment file
// ("logs-{id}.log" beside the report) could not be written; {error} is the failed write's own
// text (the operating system's description). The submitter returns it as it is: it neither logs
// it nor tries the write again.
std::string report_log_attachment_error(Error write_error);

}  // namespace zelt::config
