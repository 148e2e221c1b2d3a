#include "ai/tool_catalog/custom_tool_stats.hpp"

#include <algorithm>
#include <limits>
#include <mutex>

#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/paths.hpp"

namespace zelt::tools {

Result<ToolUsageStore> custom_tool_stats_from_json(std::string_view text) {
  return record::from_text<ToolUsageStore>(text);
}

std::filesystem::path custom_tool_stats_path() { return base::data_dir() / "ai" / "custom_tool_stats.json"; }

ToolUsageStore load_custom_tool_stats() {
  auto bytes = base::read_file_bytes(custom_tool_stats_path());
  if (!bytes || !*bytes) return {};
  auto stats = custom_tool_stats_from_json(**bytes);
  if (!stats) return {};
  return std::move(*stats);
}

void record_custom_tool_use(std::string_view tool, const base::WallClock& now) {
  // A plain mutex: a holder that failed leaves nothing half done in memory (the file is the
  // state), so the next caller simply takes it.
  static std::mutex mu;
  std::lock_guard lock(mu);
  ToolUsageStore stats = load_custom_tool_stats();
  auto& entry = stats.stats[std::string(tool)];
  if (entry.use_count < std::numeric_limits<std::uint64_t>::max()) ++entry.use_count;
  // Seconds until the year 292277026596 fit the signed field; a later clock keeps the largest.
  const std::uint64_t secs = base::unix_secs_at(now());
  entry.last_used_secs = static_cast<std::int64_t>(std::min<std::uint64_t>(secs, std::numeric_limits<std::int64_t>::max()));
  const auto path = custom_tool_stats_path();
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  (void)base::atomic_write_str(path, record::to_text_pretty(stats));
}

}  // namespace zelt::tools
