#include "memory/dreaming/dreaming_summary.hpp"

#include <fmt/format.h>

namespace zelt::memory {

DreamingSummary& DreamingSummary::operator+=(const DreamingSummary& other) {
  light += other.light;
  rem += other.rem;
  deep += other.deep;
  transcripts += other.transcripts;
  staged += other.staged;
  clusters += other.clusters;
  below_recall += other.below_recall;
  below_score += other.below_score;
  skipped_task += other.skipped_task;
  return *this;
}

std::string format_deep_filter_summary(const DreamingSummary& s) {
  return fmt::format("Deep 过滤：clusters={} below_recall={} below_score={} skipped_task={} staged={} promoted={}",
                     s.clusters, s.below_recall, s.below_score, s.skipped_task, s.staged, s.deep);
}

std::string dreaming_result_line(const DreamingSummary& s) {
  return fmt::format("light={} rem={} deep={} staged={} | {}", s.light, s.rem, s.deep, s.staged,
                     format_deep_filter_summary(s));
}

}  // namespace zelt::memory
