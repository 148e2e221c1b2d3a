#include "ai/tasks/due_run_order.hpp"

#include <algorithm>
#include <limits>

namespace zelt::tasks {
namespace {

std::uint64_t due_score(const AiTask& task, std::int64_t now, std::uint64_t aging_secs) {
  const auto priority = static_cast<std::uint64_t>(task.priority);
  if (aging_secs == 0) return priority;
  std::int64_t overdue = 0;
  if (task.next_run_at && __builtin_sub_overflow(now, *task.next_run_at, &overdue)) {
    overdue = now < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
  const std::uint64_t periods = overdue <= 0 ? 0 : static_cast<std::uint64_t>(overdue) / aging_secs;
  return std::min<std::uint64_t>(2, priority + std::min<std::uint64_t>(2, periods));
}

}  // namespace

bool due_run_order(const AiTask& a, const AiTask& b, std::int64_t now, std::uint64_t aging_secs) {
  const std::uint64_t score_a = due_score(a, now, aging_secs), score_b = due_score(b, now, aging_secs);
  if (score_a != score_b) return score_a > score_b;
  if (a.next_run_at != b.next_run_at) return !a.next_run_at || (b.next_run_at && *a.next_run_at < *b.next_run_at);
  return a.id < b.id;
}

}  // namespace zelt::tasks
