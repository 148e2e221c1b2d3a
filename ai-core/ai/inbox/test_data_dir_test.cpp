// Runs the whole test binary under a temporary data directory, so the shadow log lines and any
// secret the redaction vaults stay out of the user's own.
#include "base/testing/temporary_data_dir.hpp"
