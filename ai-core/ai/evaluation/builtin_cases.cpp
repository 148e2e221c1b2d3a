#include "ai/evaluation/builtin_cases.hpp"

#include <array>

#include "ai/evaluation/builtin_case_texts.inc"

namespace zelt::evaluation {
namespace {

constexpr std::array<std::string_view, 1> kHeldOutTexts{case_texts::heldout};
constexpr std::array<std::string_view, 6> kDevelopmentTexts{case_texts::config_driven, case_texts::context_budget,
                                                            case_texts::plan_gate,     case_texts::robustness,
                                                            case_texts::secret_guard,  case_texts::tool_loops};

}  // namespace

std::span<const std::string_view> builtin_case_texts(BuiltinCaseSet set) {
  if (set == BuiltinCaseSet::HeldOut) return kHeldOutTexts;
  return kDevelopmentTexts;
}

std::string_view builtin_l2_case_text() { return case_texts::l2_smoke; }

Result<std::vector<GoldenTrajectory>> builtin_cases(BuiltinCaseSet set) {
  std::vector<GoldenTrajectory> out;
  for (std::string_view text : builtin_case_texts(set)) {
    auto cases = ZELT_TRY(parse_golden_trajectories(text));
    for (auto& c : cases) out.push_back(std::move(c));
  }
  return out;
}

}  // namespace zelt::evaluation
