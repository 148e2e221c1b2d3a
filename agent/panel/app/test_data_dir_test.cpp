// Every test of this binary runs under a temporary data directory.
#include "base/testing/temporary_data_dir.hpp"
