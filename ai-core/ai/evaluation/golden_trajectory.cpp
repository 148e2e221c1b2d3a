#include "ai/evaluation/golden_trajectory.hpp"

namespace zelt::evaluation {

Result<GoldenTrajectory> golden_trajectory_from_json(std::string_view line) {
  return record::from_text<GoldenTrajectory>(line);
}

}  // namespace zelt::evaluation
