#include "agent/panel/app/ui_block.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace zelt::panel {

void report_slow_frame(base::UiBlockWatch& watch, std::chrono::nanoseconds elapsed, std::chrono::milliseconds threshold) {
  if (elapsed < threshold || !watch.gate("frame")) return;
  const std::vector<std::string> taken = watch.take_suppressed_labels();
  std::vector<std::string_view> labels;
  for (const std::string& label : taken)
    if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
  const std::string label_part = labels.empty() ? "" : fmt::format("（标签：{}）", fmt::join(labels, "、"));
  watch.emit(fmt::format("整帧耗时 {}（阈值 {}）；期间另有 {} 次阻塞报告被限流吞掉{}", base::ui_block_duration_text(elapsed),
                         base::ui_block_duration_text(threshold), taken.size(), label_part));
}

}  // namespace zelt::panel
