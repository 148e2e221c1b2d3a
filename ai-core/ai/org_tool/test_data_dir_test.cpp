// The task store of the routine tests lives in the data directory: the whole binary gets a
// temporary one.
#include "base/testing/temporary_data_dir.hpp"
