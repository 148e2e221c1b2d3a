// Every test of this binary runs under a temporary data directory without the system's
// credential store, with the secret guard's log hooks in place.
#include "ai/secret_guard/test_support.hpp"

namespace {
const bool kInstalled = zelt::secret_guard::testing::SecretGuardEnvironment::install();
}  // namespace
