// The IDE's last state on disk: `ide_snapshot.json` in the data directory's `ai` folder holds the
// last AppStateSnapshot the IDE pushed (compact JSON), so that work running without an IDE
// (background task runs above all) can start from it. Saving skips a snapshot whose text equals
// the one this process last handed to the file; the write is atomic. No failure leaves this file:
// a failed save keeps the previous file, an unreadable file reads as none.
//
// Thread-safety: any thread; the last-saved hash is behind one mutex held only for its comparison,
// so two different snapshots saved at once both reach the file and the later write wins.
#pragma once

#include <filesystem>
#include <optional>

#include "ai/chat/app_state_snapshot.hpp"

namespace zelt::tools {

// DATA/ai/ide_snapshot.json.
std::filesystem::path ide_snapshot_path();

// Writes `snapshot` unless its JSON text hashes like the last one this process wrote (the hash
// is recorded before the write, so a failed write is not retried for the same content).
void save_ide_snapshot(const chat::AppStateSnapshot& snapshot);

// The IDE connection's name for the same save.
inline void write_ide_snapshot(const chat::AppStateSnapshot& snapshot) { save_ide_snapshot(snapshot); }

// The saved snapshot; none when the file is missing or cannot be read as a snapshot.
std::optional<chat::AppStateSnapshot> load_ide_snapshot();

// The saved snapshot with `open_project_roots` and `project_root` taken from `built` where the
// saved ones are empty or absent, and `has_agent_md` only when both say so; `built` itself when
// nothing is saved.
chat::AppStateSnapshot merge_ide_snapshot(chat::AppStateSnapshot built);

// Forgets the last-saved hash (tests only).
void reset_ide_snapshot_hash();

}  // namespace zelt::tools
