// The private data folder of one run of the self-evolution gate's child, made in the system's
// temporary folder. Its names are predictable ("zelt-ai-gate-data-…"), so the folder is always made
// afresh and something already standing at that path is never taken over.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace zelt::self_evolution {

// Creates `name` in the temporary folder (TMPDIR, else /tmp) with mode 0700 exactly; fails with
// the system's message when the path exists or cannot be made. Any thread.
Result<std::filesystem::path> create_gate_data_folder(std::string_view name);

}  // namespace zelt::self_evolution
