#include "ai/evaluation/golden_trajectory.hpp"

#include "base/utf8.hpp"

namespace zelt::evaluation {

Result<GoldenTrajectory> golden_trajectory_from_json(std::string_view line) {
  return record::from_text<GoldenTrajectory>(line);
}

Result<std::vector<GoldenTrajectory>> parse_golden_trajectories(std::string_view text) {
  std::vector<GoldenTrajectory> cases;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = base::trim_unicode_space(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++number;
    if (line.empty() || line.starts_with('#')) continue;
    auto read = golden_trajectory_from_json(line);
    if (!read) return std::unexpected(Error::format("第 {} 行解析失败: {}", number, read.error().message));
    cases.push_back(std::move(*read));
  }
  return cases;
}

}  // namespace zelt::evaluation
