// The `report_issue` tool: the model files a bug report or feedback about the agent on the
// user's behalf through the report machinery. On top of that machinery it adds the user's two
// configuration switches, a process-wide limit of one submission every 300 seconds (an attempt
// counts even when the submission fails) and the suppression of an identical report for 24 hours.
//
// Thread-safety: any session's thread; the gate's mutex is held for its checks and its record,
// never while a report is submitted.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/config/problem_report.hpp"
#include "ai/config/report_settings.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::tools {

// The report machinery: files a request by the report settings; the outcome or the error text.
using SubmitReport =
    std::function<std::expected<config::ReportOutcome, std::string>(const config::ReportRequest& request)>;

// Installs (or, with an empty function, removes) the report machinery. Start-up and tests.
void install_report_submitter(SubmitReport submit);

// The monotonic clock of the gate (tests install a fake; an empty function restores the steady
// clock).
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
void install_report_issue_clock(MonotonicClock clock);

// Forgets the last submission and the recent reports (tests only).
void reset_report_issue_gate();

// The tool's body: the success text for the model or the error text.
std::expected<std::string, std::string> report_issue_tool(const nlohmann::json& arguments, const ToolContext& context);

// Registers report_issue on both roads. Idempotent; call at start-up.
void register_report_issue_tool_body();

}  // namespace zelt::tools
