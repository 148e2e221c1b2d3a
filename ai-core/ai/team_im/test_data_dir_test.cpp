// The team-chat tests run under a temporary data directory: sessions save their topics there.
#include "base/testing/temporary_data_dir.hpp"
