#include "ai/verify_loop/verify_phases.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "ai/evaluation/verify_run_scan.hpp"
#include "base/hash.hpp"
#include "base/text_case.hpp"
#include "base/text_lines.hpp"
#include "base/text_truncate.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "log/secret_hooks.hpp"

namespace zelt::verify_loop {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFingerprintLines = 8;
constexpr std::size_t kFingerprintFallbackLines = 40;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

VerifyStatus status_of(const VerifyCommandOutput& output) {
  switch (output.ending) {
    case CommandEnding::TimedOut: return VerifyStatus::Timeout;
    case CommandEnding::Cancelled: return VerifyStatus::Cancelled;
    case CommandEnding::Exited: break;
  }
  return output.exit_code == 0 ? VerifyStatus::Passed : VerifyStatus::Failed;
}

bool ends_the_run(VerifyStatus status) {
  return status == VerifyStatus::Failed || status == VerifyStatus::Timeout || status == VerifyStatus::Cancelled;
}

}  // namespace

std::string normalize_failure_line(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (is_ascii_digit(c)) {
      while (i + 1 < line.size() && is_ascii_digit(line[i + 1])) ++i;
      out += '#';
    } else if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return std::string(base::trim_unicode_space(out));
}

std::string failure_fingerprint(VerifyPhase phase, VerifyStatus status, std::string_view output) {
  const auto lines = base::split_text_lines(output);
  std::vector<std::string> kept;
  for (const auto line : lines) {
    if (kept.size() >= kFingerprintLines) break;
    const auto trimmed = base::trim_unicode_space(line);
    if (trimmed.empty() || !evaluation::is_failure_line(trimmed)) continue;
    kept.push_back(normalize_failure_line(trimmed));
  }
  if (kept.empty()) {
    for (std::size_t i = 0; i < lines.size() && i < kFingerprintFallbackLines; ++i)
      if (auto normal = normalize_failure_line(lines[i]); !normal.empty()) kept.push_back(std::move(normal));
  }
  const auto digest = base::sha256_hex_full(
      fmt::format("{}:{}:{}", verify_phase_name(phase), verify_status_name(status), join_lines(kept)));
  return fmt::format("{}:{}", verify_phase_name(phase), digest);
}

std::vector<std::string> extract_failing_tests(std::string_view output) {
  std::vector<std::string> entries;
  for (const auto raw : base::split_text_lines(output)) {
    if (entries.size() >= kFailingTestLimit) break;
    const auto line = base::trim_unicode_space(raw);
    if (line.empty() || line.find("test result:") != std::string_view::npos) continue;
    const bool qualifies = line.find("FAILED") != std::string_view::npos ||
                           line.find("panicked at") != std::string_view::npos || line.starts_with("error[") ||
                           line.starts_with("error:") ||
                           (line.size() >= 12 && line.starts_with("---- ") && line.ends_with(" stdout ----")) ||
                           base::ascii_lower(line).find("assertion") != std::string::npos;
    if (!qualifies) continue;
    auto entry = line;
    while (!entry.empty() && entry.front() == '-') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == '-') entry.remove_suffix(1);
    entry = base::trim_unicode_space(entry);
    if (entry.empty() || std::find(entries.begin(), entries.end(), entry) != entries.end()) continue;
    entries.emplace_back(entry);
  }
  return entries;
}

void collect_artifacts(const fs::path& root, const fs::path& path, int depth, std::vector<std::string>& list) {
  if (depth > kArtifactDepth || list.size() >= kArtifactLimit) return;
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (ec || status.type() == fs::file_type::not_found || fs::is_symlink(status)) return;
  if (fs::is_directory(status)) {
    std::vector<fs::path> entries;
    fs::directory_iterator it(path, ec);
    if (ec) return;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) return;
      entries.push_back(it->path());
    }
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
      if (list.size() >= kArtifactLimit) break;
      collect_artifacts(root, entry, depth + 1, list);
    }
    return;
  }
  const auto relative = path.lexically_normal().lexically_relative(root.lexically_normal());
  const bool under_root = !relative.empty() && *relative.begin() != "..";
  std::string text = (under_root ? relative : path).generic_string();
  std::replace(text.begin(), text.end(), '\\', '/');
  if (!text.empty() && std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
}

VerifyRun run_verify_phases(const fs::path& root, const VerifyConfig& config, const std::atomic<bool>& cancel,
                            const VerifyRunHooks& hooks) {
  VerifyRun run;
  std::vector<std::pair<VerifyPhase, const VerifyCommand*>> phases;
  if (config.enabled) {
    if (config.static_command) phases.emplace_back(VerifyPhase::Static, &*config.static_command);
    if (config.test_command) phases.emplace_back(VerifyPhase::Test, &*config.test_command);
    if (config.app_runs_command && config.app_command) phases.emplace_back(VerifyPhase::App, &*config.app_command);
  }
  for (const auto& [phase, command] : phases) {
    VerifyPhaseResult result;
    result.phase = phase;
    result.command = verify_command_text(*command);
    result.required = command->required;
    const auto timeout = bound_verify_timeout(command->timeout_secs.value_or(config.timeout_secs));
    auto ran = run_verify_command(root, *command, timeout, cancel, phase == VerifyPhase::App, hooks);
    if (!ran) {
      result.status = VerifyStatus::ConfigError;
      result.required = true;
      result.note = std::move(ran.error().message);
      run.phases.push_back(std::move(result));
      break;
    }
    const std::string output = fmt::format("{}\n{}", ran->stdout_text, ran->stderr_text);
    result.status = status_of(*ran);
    result.exit_code = ran->exit_code;
    result.duration_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(ran->elapsed.count(), 0));
    if (result.status != VerifyStatus::Passed) result.fingerprint = failure_fingerprint(phase, result.status, output);
    if (phase == VerifyPhase::App) {
      for (const auto& entry : config.app_artifact_paths) {
        if (result.artifacts.size() >= kArtifactLimit) break;
        if (!is_plain_project_path(entry)) continue;
        collect_artifacts(root, root / fs::path(std::string(base::trim_unicode_space(entry))), 0, result.artifacts);
      }
    }
    if (ends_the_run(result.status)) result.failing_tests = extract_failing_tests(output);
    const auto trimmed = base::trim_unicode_space(output);
    if (!trimmed.empty()) result.tail = log::redact_secrets_in_text(base::suffix_chars(trimmed, kTailChars));
    result.output = log::redact_secrets_in_text(output);
    const bool stop = result.required && ends_the_run(result.status);
    run.phases.push_back(std::move(result));
    if (stop) break;
  }
  run.passed = verify_phases_passed(run.phases);
  run.finished_at = static_cast<std::int64_t>(base::unix_now_secs());
  return run;
}

}  // namespace zelt::verify_loop
