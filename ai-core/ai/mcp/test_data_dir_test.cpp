// The whole test binary runs under a temporary data directory (the execution audit of pool calls
// is written there).
#include "base/testing/temporary_data_dir.hpp"
