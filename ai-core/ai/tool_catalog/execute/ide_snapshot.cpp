#include "ai/tool_catalog/execute/ide_snapshot.hpp"

#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>

#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/hash.hpp"
#include "base/paths.hpp"
#include "base/record/record.hpp"

namespace zelt::tools {
namespace {

namespace fs = std::filesystem;

struct LastSaved {
  std::mutex mu;
  std::optional<std::uint64_t> hash;  // guarded by mu
};

LastSaved& last_saved() {
  static LastSaved* instance = new LastSaved();  // lives until the process ends
  return *instance;
}

}  // namespace

fs::path ide_snapshot_path() { return base::data_path("ai") / "ide_snapshot.json"; }

void save_ide_snapshot(const chat::AppStateSnapshot& snapshot) {
  const fs::path path = ide_snapshot_path();
  std::error_code ignored;
  fs::create_directories(path.parent_path(), ignored);
  std::string text;
  try {
    text = record::to_text_compact(snapshot);
  } catch (const std::exception&) {
    return;
  }
  const std::uint64_t hash = base::text_hash_key(text);
  {
    auto& saved = last_saved();
    std::lock_guard lock(saved.mu);
    if (saved.hash == hash) return;
    saved.hash = hash;
  }
  // Atomically, so a crash in the middle leaves the previous snapshot readable.
  (void)base::atomic_write_str(path, text);
}

std::optional<chat::AppStateSnapshot> load_ide_snapshot() {
  auto bytes = base::read_file_bytes(ide_snapshot_path());
  if (!bytes || !*bytes) return std::nullopt;
  auto snapshot = record::from_text<chat::AppStateSnapshot>(**bytes);
  if (!snapshot) return std::nullopt;
  return std::move(*snapshot);
}

chat::AppStateSnapshot merge_ide_snapshot(chat::AppStateSnapshot built) {
  auto saved = load_ide_snapshot();
  if (!saved) return built;
  if (saved->open_project_roots.empty()) saved->open_project_roots = std::move(built.open_project_roots);
  if (!saved->project_root) saved->project_root = std::move(built.project_root);
  saved->has_agent_md = saved->has_agent_md && built.has_agent_md;
  return std::move(*saved);
}

void reset_ide_snapshot_hash() {
  auto& saved = last_saved();
  std::lock_guard lock(saved.mu);
  saved.hash.reset();
}

}  // namespace zelt::tools
