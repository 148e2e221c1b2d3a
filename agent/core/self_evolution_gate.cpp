#include "agent/core/self_evolution_gate.hpp"

#include <cstdio>

namespace zelt::core {

int run_self_evolution_gate(const std::string& input_path) {
  (void)input_path;
  // The evaluation replay is not part of this build; the gate must fail rather than pass a
  // candidate it never checked.
  std::fputs("L1 gate 失败: 此构建不包含 self-evolution gate 的评测回放\n", stderr);
  return 1;
}

}  // namespace zelt::core
