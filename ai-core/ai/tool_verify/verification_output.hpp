// Readers of what verification tools print: exit codes, the verdict of a test run, diagnostics
// counts (a JSON summary or counted error lines), whether the verification environment is
// unavailable, and which shell commands build or package. The one reader of test results; pure,
// any thread, no failure: an output nothing can be read from gives the neutral answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelt::verify {

struct DiagnosticsCounts {
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
  bool operator==(const DiagnosticsCounts&) const = default;
};

// The first line (trimmed, at least 5 characters) that begins with "exit_code:", "exit status:" or
// "exit=" decides: the rest, trimmed, as a signed 32-bit decimal number, or none when it is not one.
std::optional<std::int32_t> parse_exit_code(std::string_view output);

// Whether a test run passed: by the given exit code, else by the output's exit code line, else by
// the summary lines of the common test runners; an output naming neither error nor failure passed.
bool tests_passed_from_output(std::string_view output, std::optional<std::int32_t> exit_code);

// A JSON object with a non-negative integer `errors` (else `error_count`) and optionally
// `warnings` (else `warning_count`, else 0).
std::optional<DiagnosticsCounts> parse_diagnostics_counts_json(std::string_view text);

// The whole output as such an object, else the first line beginning with "{" and naming "error"
// that is one.
std::optional<DiagnosticsCounts> find_diagnostics_counts(std::string_view output);

// The number of error diagnostics in an output: its JSON summary, else its counted error lines.
std::uint64_t verification_status_from_output(std::string_view output);

// For `run_project_tests` and `get_diagnostics`: the reason (the first non-blank line, at most 240
// characters) when the output says verification cannot run here; none otherwise.
std::optional<std::string> summarize_verification_result(std::string_view tool_name, std::string_view output,
                                                         bool succeeded);

// True when the lower-cased command holds one of the build or packaging commands.
bool is_build_command(std::string_view command);

}  // namespace zelt::verify
