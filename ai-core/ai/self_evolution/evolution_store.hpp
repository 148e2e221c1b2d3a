// The self-evolution store: the folder `ai/self_evolution` of the data directory with one file per
// candidate (`candidates/{id}.json`), one snapshot per candidate (`snapshots/{id}.json`), the
// append-only journal `journal.jsonl`, the gate's input files (`gate/`) and the code proposals
// (`proposals/`); the process-wide lock that every change of a candidate holds; and the two
// refusals of a candidate (by a gate, by the user).
//
// The file routines take no lock of their own: changes hold self_evolution_lock(); readers take
// none and may see a candidate between two saves of one operation, never a half-written file.
// Nothing is kept in memory. No lock guards the store against a second process. Store files are
// private (mode 0600): candidates and snapshots may hold configuration values. Error values are
// the message texts.
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/self_evolution/candidate.hpp"
#include "base/error.hpp"
#include "base/time.hpp"

namespace zelt::self_evolution {

// `ai/self_evolution` in the data directory. Creates nothing.
std::filesystem::path self_evolution_dir();

// Creates the store folder, `candidates` and `snapshots` (mode 0700), in that order;
// "创建自进化目录失败 {path}: {error}" at the first failure.
Result<void> ensure_store_dirs();

// Creates the parent folder when missing ("创建目录失败 {parent}: {error}"), then writes `bytes`
// atomically, mode 0600 (the atomic writer's error unchanged).
Result<void> write_store_file(const std::filesystem::path& path, std::string_view bytes);

// Whether `id` may name a candidate's file: non-empty, ASCII letters, digits, '-' and '_' only.
bool valid_candidate_id(std::string_view id);

// `candidates/{id}.json` under the store folder, for an id that valid_candidate_id accepts:
// "候选 id 无效: {id}" otherwise, before any path is built.
Result<std::filesystem::path> candidate_path(std::string_view id);

// Writes the candidate's file (indented by two spaces, keys in declaration order).
Result<void> save_candidate(const Candidate& candidate);

// The stored candidate `id`: "读取候选 {path} 失败: {error}", "解析候选 {id} 失败: {error}", or the
// id's refusal, which touches nothing on disk.
Result<Candidate> load_candidate(std::string_view id);

// The stored candidates newest first (`created_at` descending as bytes, then `id` descending), at
// most `limit`. Only files whose extension is exactly ".json" are read; one that does not read is
// passed over. A folder that cannot be listed gives none; fails only when the store folders cannot
// be made.
Result<std::vector<Candidate>> list_self_evolution_candidates(std::size_t limit);

// Appends one journal line for `event` about `candidate`: its fixed members (ts in local
// "%Y-%m-%dT%H:%M:%S%:z" of `now`, id, event, agent_id, kind, field, old_hash, new_hash, component,
// edit_count, hypothesis, eval_split, diff_hash, the cost fields, noise_band, heldout), then the
// members of `detail` when it is an object (replacing fixed members of the same key), every key in
// byte order, as one compact line written at once in append mode. "打开 journal 失败: {error}",
// "写 journal 失败: {error}", or the folders' error (nothing written).
Result<void> write_evolution_journal(std::string_view event, const Candidate& candidate, const nlohmann::json& detail,
                                     base::WallTime now);

// The journal's last `limit` non-blank lines, newest first; a line that does not parse is passed
// over but still counts. A journal that cannot be read gives none.
std::vector<nlohmann::json> read_evolution_journal(std::size_t limit);

// The one lock of the process that creation, promotion, rollback, the level-2 gate and rejection
// hold for their whole run; released when the guard goes, on every exit.
[[nodiscard]] std::unique_lock<std::mutex> self_evolution_lock();

// A gate refused `candidate` (level "leak", "l0", "l1", "conflict" or "heldout"): status rejected,
// `decision` the reason, saved, journalled "gate_failed" with {reason, level}, and an interactive
// deviation recorded. Overwrites any status: callers use it on the candidate they handle. The
// changed candidate, or the save's or the journal's error (the file then already holds the new
// status).
Result<Candidate> mark_gate_failed(Candidate candidate, std::string_view reason, std::string_view level,
                                   base::WallTime now);

// The user refuses the stored candidate `id` (holding the lock): only from `candidate` ("候选 {id}
// 当前状态为 {display name}，不能拒绝" otherwise, nothing changed); status rejected, decision
// "user rejected", saved, journalled "rejected" with {actor: "user"}. "🗑 候选 {id} 已拒绝".
Result<std::string> reject_candidate(std::string_view id, base::WallTime now);

// The snapshot document written at creation, indented by two spaces, members in byte order:
// agent_id, base_artifact_hash (null when none), edits ({component, field, new, old, target} per
// edit, in edit order), field, kind, old (the state the candidate replaces). "序列化快照失败: {error}".
Result<std::string> build_snapshot_json(const Candidate& candidate, const nlohmann::json& old_value);

}  // namespace zelt::self_evolution
