// State notes: a short statement of something the agent settled (a configuration plan applied or
// rolled back, a task step finished, a plan executed) written to three places so that it outlives
// compaction and restarts: a note in the memory store (once per text), a line of the work-log
// file, and, when the project's instruction file declares one, a line of the project's ledger.
// Blocking; runs on the caller's thread; never fails (failures are logged or dropped).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/time.hpp"

namespace zelt::memory {

inline constexpr double kStateNoteImportance = 0.45;

// The ledger path a project's instruction text declares ("台账：", "ledger:", "backlog:" … after
// leading "#*->" marks), backticks and double quotes stripped; none without a declaration.
std::optional<std::string> declared_ledger_path(std::string_view instructions);

// Records `text` (trimmed; nothing for a blank one) of `note_type` for `agent_id`: the note
// (skipped when the best match has the same summary), the work-log line (source = the note type)
// and, with a project root, the ledger line "- [%Y-%m-%d] text" (line feeds as spaces) unless the
// ledger already holds it. The ledger must lie inside the project root; a declared path outside
// it is refused with WARN "台账追加失败（{}）: {}". Every recorded note bumps memory_write_count.
void record_state_note(const std::optional<std::filesystem::path>& project_root, std::string_view agent_id,
                       std::string_view note_type, std::string_view text, std::string_view detail = {},
                       const base::WallClock& clock = base::system_wall_clock());

}  // namespace zelt::memory
