// The counters of one dreaming sweep (or of one agent's share of it) and the two one-line texts
// made of them: the Deep filter line and the result line kept under "dreaming_last_result". Pure.
#pragma once

#include <cstdint>
#include <string>

namespace zelt::memory {

struct DreamingSummary {
  std::uint64_t light = 0;         // Light candidates kept
  std::uint64_t rem = 0;           // theme clusters formed
  std::uint64_t deep = 0;          // promotions written
  std::uint64_t transcripts = 0;   // transcript candidates kept
  std::uint64_t staged = 0;        // staging rows written
  std::uint64_t clusters = 0;      // clusters examined by Deep
  std::uint64_t below_recall = 0;  // clusters with too few recall hits
  std::uint64_t below_score = 0;   // clusters scoring under the threshold
  std::uint64_t skipped_task = 0;  // clusters that read as task-run text

  DreamingSummary& operator+=(const DreamingSummary& other);
  bool operator==(const DreamingSummary&) const = default;
};

// "Deep 过滤：clusters={} below_recall={} below_score={} skipped_task={} staged={} promoted={}",
// in this wording whatever the language.
std::string format_deep_filter_summary(const DreamingSummary& summary);

// "light={} rem={} deep={} staged={} | {}" with the Deep filter line last.
std::string dreaming_result_line(const DreamingSummary& summary);

}  // namespace zelt::memory
