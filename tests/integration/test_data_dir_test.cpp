// Every test of this binary runs under a temporary data directory, so panel code the tests call in
// this process (its settings, its logs) never reaches the data folder of the user running them.
#include "base/testing/temporary_data_dir.hpp"
