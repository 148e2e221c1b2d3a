// The settings of problem, feedback and crash reports, held under the configuration key `report`:
// whether reports may be made, how they are delivered and what they carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/record/record.hpp"

namespace zelt::config {

// How a report is delivered.
enum class ReportChannel { Auto, Email, Endpoint, Local };
constexpr auto record_words(record::of<ReportChannel>) {
  return record::words<ReportChannel>("ReportChannel", "auto", "email", "endpoint", "local");
}

// The placeholder recipient of reports: an address no real mailbox uses. A missing `recipient`
// takes it, on both roads and in both forms.
std::string default_report_recipient();

// The member initialisers are the record default, taken when the configuration has no `report`
// key: reports are then off. A present `report` object (or array) settles a missing `enabled` to
// true, so `"report": {}` switches reports on; every other key settles to its initialiser.
struct ReportSettings {
  bool enabled = false;
  ReportChannel channel = ReportChannel::Auto;
  std::string recipient = default_report_recipient();
  // Where reports are sent; absent (or empty) keeps them in a local file. Written as null when absent.
  std::optional<std::string> endpoint;
  bool include_logs = true;
  // How many lines from the end of the log a report carries.
  std::uint32_t log_lines = 500;
  bool attach_log_file = true;
  // A summary of the configuration, its secrets masked.
  bool include_config = true;
  bool auto_submit_panic = false;
  // The agent may start a report; the user still confirms it.
  bool ai_can_report = true;
  // Upper limit of the total size of a report's attachments.
  std::uint64_t max_attachment_bytes = 5242880;

  bool operator==(const ReportSettings&) const = default;
};

constexpr auto record_fields(record::of<ReportSettings>) {
  using R = ReportSettings;
  using record::field;
  return record::describe<R>(
      "ReportSettings", record::defaults, field("enabled", &R::enabled, record::default_with([] { return true; })),
      field("channel", &R::channel),
      field("recipient", &R::recipient, record::default_with([] { return default_report_recipient(); })),
      field("endpoint", &R::endpoint), field("include_logs", &R::include_logs), field("log_lines", &R::log_lines),
      field("attach_log_file", &R::attach_log_file), field("include_config", &R::include_config),
      field("auto_submit_panic", &R::auto_submit_panic), field("ai_can_report", &R::ai_can_report),
      field("max_attachment_bytes", &R::max_attachment_bytes));
}
ZELT_RECORD_CODEC_DECLARE(ReportSettings);

// The record default, with reports off.
ReportSettings default_report_settings();

}  // namespace zelt::config
