// The definition-of-done gate of a task, `task.completion_criteria`: how strictly finished work is
// checked, what it must show (passing tests, a bound on diagnostics, paths and artifacts), which
// files count as documentation or tooling, and when the independent read-only reviewer looks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record/record.hpp"

namespace zelt::config {

enum class DodLevel { Off, Low, Medium, High };

constexpr auto record_words(record::of<DodLevel>) {
  return record::words<DodLevel>("DodLevel", "off", "low", "medium", "high");
}

// When the reviewer runs: `off` never; `high` only at level `high`; `always` at level `medium` or
// `high`. ("high" here is not the level's "high".)
enum class ReviewerMode { Off, High, Always };

constexpr auto record_words(record::of<ReviewerMode>) {
  return record::words<ReviewerMode>("ReviewerMode", "off", "high", "always");
}

// The path prefixes that count as tooling when `tooling_path_prefixes` is missing.
inline std::vector<std::string> default_script_dirs() { return {"tools/", "scripts/", "bin/"}; }

// Every key defaults to its member initialiser, which is also the record default. The default
// tooling prefixes apply only to a missing key: a present empty list stays empty. Paths and
// prefixes are stored as written; whoever checks a path against them compares whole path
// components, never text prefixes. Every key is always written, an absent `max_diagnostics` as
// null.
struct CompletionCriteria {
  DodLevel level = DodLevel::Medium;
  bool tests_must_pass = false;
  // The most diagnostics finished work may leave; absent (null) sets no bound, unlike 0.
  std::optional<std::size_t> max_diagnostics;
  std::vector<std::string> allowed_path_prefixes;
  std::vector<std::string> artifact_paths;
  // Without a verification environment the gate relaxes its test and diagnostic demands.
  bool allow_skip_when_unavailable = true;
  std::vector<std::string> doc_file_extensions;
  std::vector<std::string> tooling_path_prefixes = default_script_dirs();
  ReviewerMode reviewer = ReviewerMode::High;
  std::string reviewer_profile;
  // Reviewer-driven fixing attempts: 0 means the session's own number (at least 1); above 5
  // counts as 5. Stored as written.
  std::uint32_t reviewer_max_attempts = 0;

  bool operator==(const CompletionCriteria&) const = default;
};

constexpr auto record_fields(record::of<CompletionCriteria>) {
  using R = CompletionCriteria;
  using record::field;
  return record::describe<R>(
      "CompletionCriteria", record::defaults, field("level", &R::level),
      field("tests_must_pass", &R::tests_must_pass),
      field("max_diagnostics", &R::max_diagnostics, record::usize),
      field("allowed_path_prefixes", &R::allowed_path_prefixes), field("artifact_paths", &R::artifact_paths),
      field("allow_skip_when_unavailable", &R::allow_skip_when_unavailable),
      field("doc_file_extensions", &R::doc_file_extensions),
      field("tooling_path_prefixes", &R::tooling_path_prefixes), field("reviewer", &R::reviewer),
      field("reviewer_profile", &R::reviewer_profile),
      field("reviewer_max_attempts", &R::reviewer_max_attempts));
}
ZELT_RECORD_CODEC_DECLARE(CompletionCriteria);

}  // namespace zelt::config
