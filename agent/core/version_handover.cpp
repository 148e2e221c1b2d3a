#include "agent/core/version_handover.hpp"

#include <cstdlib>

namespace zelt::core {

void reexec_current_version() {
  if (std::getenv("ZELT_AGENT_NO_REEXEC") != nullptr) return;
  if (std::getenv("PELORA_LAUNCHED_BY_LAUNCHER") != nullptr) return;
  // This build carries no install layout of versions, so there is never a current version other
  // than the running executable to hand over to.
}

}  // namespace zelt::core
