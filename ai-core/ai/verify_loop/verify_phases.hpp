// A verify run: the phases of a loaded configuration (`static`, `test`, `app`, in this order) run
// one after the other in the project root, each under its time-out and the cancel flag, their
// output condensed (a masked tail, failing tests, a fingerprint of the failure, the app's
// artifacts) into a VerifyRun with its verdict. Blocks the calling thread. The condensing helpers
// are pure.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ai/verify_loop/verify_command_run.hpp"
#include "ai/verify_loop/verify_config.hpp"
#include "ai/verify_loop/verify_phase_result.hpp"

namespace zelt::verify_loop {

inline constexpr std::size_t kTailChars = 4096;
inline constexpr std::size_t kFailingTestLimit = 5;
inline constexpr std::size_t kArtifactLimit = 50;
inline constexpr int kArtifactDepth = 3;

// Runs the configured phases. A required phase that fails, times out or is cancelled ends the
// run; a command that cannot start or be awaited becomes a `config_error` result and ends it.
// Not enabled, or nothing configured: an empty run, not passed.
VerifyRun run_verify_phases(const std::filesystem::path& project_root, const VerifyConfig& config,
                            const std::atomic<bool>& cancel, const VerifyRunHooks& hooks = {});

// "{phase}:" and the SHA-256 (64 hexadecimal digits) of the phase, the status and up to 8
// normalised failure lines of `output` (else its first 40 lines), so that failures differing
// only in numbers share one.
std::string failure_fingerprint(VerifyPhase phase, VerifyStatus status, std::string_view output);

// Up to 5 distinct lines that name failing tests or errors ("FAILED", "panicked at", "error[",
// "error:", "---- x stdout ----", "assertion"), each without its surrounding hyphens.
std::vector<std::string> extract_failing_tests(std::string_view output);

// Every run of ASCII digits becomes one "#", ASCII capitals lower case; trimmed.
std::string normalize_failure_line(std::string_view line);

// Appends the files under `path` (a file, or a folder walked in sorted order down to depth 3)
// to `list` as paths relative to `project_root` with forward slashes, until it holds 50.
// Links and entries that cannot be read are skipped.
void collect_artifacts(const std::filesystem::path& project_root, const std::filesystem::path& path, int depth,
                       std::vector<std::string>& list);

}  // namespace zelt::verify_loop
