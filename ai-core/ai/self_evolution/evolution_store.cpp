#include "ai/self_evolution/evolution_store.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <exception>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/self_evolution/deviation_log.hpp"
#include "ai/self_evolution/value_hash.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/paths.hpp"
#include "base/private_folders.hpp"
#include "base/ascii_name.hpp"
#include "base/text_lines.hpp"
#include "base/utf8.hpp"

namespace zelt::self_evolution {

namespace {

using nlohmann::json;

std::filesystem::path candidates_dir() { return self_evolution_dir() / "candidates"; }
std::filesystem::path journal_path() { return self_evolution_dir() / "journal.jsonl"; }

// "%Y-%m-%dT%H:%M:%S%:z": strftime's %z gives the offset without its colon.
std::string journal_time(base::WallTime now) {
  std::string text = base::local_time_text(now, "%Y-%m-%dT%H:%M:%S%z");
  if (text.size() >= 5) text.insert(text.size() - 2, ":");
  return text;
}

json heldout_member(const Candidate& candidate) {
  if (!candidate.heldout) return nullptr;
  const GateReport& r = *candidate.heldout;
  return json{{"split", r.split},
              {"baseline", r.baseline},
              {"candidate", r.candidate},
              {"cases_total", r.cases_total},
              {"cases_failed", r.cases_failed}};
}

json journal_entry(std::string_view event, const Candidate& c, const json& detail, base::WallTime now) {
  json entry{{"ts", journal_time(now)},
             {"id", c.id},
             {"event", event},
             {"agent_id", c.agent_id},
             {"kind", record::to_json(c.kind)},
             {"field", c.field},
             {"old_hash", c.old_value_hash},
             {"new_hash", c.new_value_hash},
             {"component", c.component},
             {"edit_count", c.edits.size()},
             {"hypothesis", c.hypothesis},
             {"eval_split", c.eval_split},
             {"diff_hash", short_hash(c.diff)},
             {"baseline_cost_tokens", c.baseline_cost_tokens},
             {"candidate_cost_tokens", c.candidate_cost_tokens},
             {"noise_band", std::isfinite(c.noise_band) ? json(c.noise_band) : json(nullptr)},
             {"heldout", heldout_member(c)}};
  if (detail.is_object())
    for (const auto& [key, value] : detail.items()) entry[key] = value;
  return entry;
}

// Writes the whole line with one append-mode write, so concurrent appends each land whole at the
// end of the file.
Result<void> append_line(const std::filesystem::path& path, const std::string& line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(fmt::format("打开 journal 失败: {}", os_error(errno).message));
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const Error error = os_error(errno);
      ::close(fd);
      return fail(fmt::format("写 journal 失败: {}", error.message));
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return {};
}

}  // namespace

std::filesystem::path self_evolution_dir() { return base::data_path("ai") / "self_evolution"; }

Result<void> ensure_store_dirs() {
  for (const auto& folder : {self_evolution_dir(), candidates_dir(), self_evolution_dir() / "snapshots"}) {
    if (auto made = base::create_private_folders(folder); !made)
      return fail(fmt::format("创建自进化目录失败 {}: {}", folder.string(), made.error().message));
  }
  return {};
}

Result<void> write_store_file(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) {
    if (auto made = base::create_private_folders(path.parent_path()); !made)
      return fail(fmt::format("创建目录失败 {}: {}", path.parent_path().string(), made.error().message));
  }
  return base::atomic_write_owner_only(path, bytes);
}

bool valid_candidate_id(std::string_view id) {
  return !id.empty() && std::ranges::all_of(id, [](char c) { return base::is_ascii_name_char(c); });
}

Result<std::filesystem::path> candidate_path(std::string_view id) {
  if (!valid_candidate_id(id)) return fail(fmt::format("候选 id 无效: {}", id));
  return candidates_dir() / fmt::format("{}.json", id);
}

Result<void> save_candidate(const Candidate& candidate) {
  const auto path = ZELT_TRY(candidate_path(candidate.id));
  return write_store_file(path, candidate_to_json(candidate));
}

Result<Candidate> load_candidate(std::string_view id) {
  const auto path = ZELT_TRY(candidate_path(id));
  const auto bytes = base::read_file_bytes(path);
  if (!bytes) return fail(fmt::format("读取候选 {} 失败: {}", path.string(), bytes.error().message));
  if (!*bytes) return fail(fmt::format("读取候选 {} 失败: {}", path.string(), os_error(ENOENT).message));
  auto candidate = candidate_from_json(**bytes);
  if (!candidate) return fail(fmt::format("解析候选 {} 失败: {}", id, candidate.error().message));
  return candidate;
}

Result<std::vector<Candidate>> list_self_evolution_candidates(std::size_t limit) {
  ZELT_TRY(ensure_store_dirs());
  std::vector<Candidate> candidates;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(candidates_dir(), ec), end; !ec && it != end; it.increment(ec)) {
    const auto file = base::regular_files_only(*it);
    if (!file || file->extension() != ".json") continue;
    const auto bytes = base::read_file_bytes(*file);
    if (!bytes || !*bytes) continue;
    if (auto candidate = candidate_from_json(**bytes)) candidates.push_back(std::move(*candidate));
  }
  std::ranges::stable_sort(candidates, [](const Candidate& a, const Candidate& b) {
    if (a.created_at != b.created_at) return a.created_at > b.created_at;
    return a.id > b.id;
  });
  if (candidates.size() > limit) candidates.resize(limit);
  return candidates;
}

Result<void> write_evolution_journal(std::string_view event, const Candidate& candidate, const json& detail,
                                     base::WallTime now) {
  ZELT_TRY(ensure_store_dirs());
  return append_line(journal_path(), record::to_text_compact(journal_entry(event, candidate, detail, now)) + "\n");
}

std::vector<json> read_evolution_journal(std::size_t limit) {
  const auto bytes = base::read_file_bytes(journal_path());
  if (!bytes || !*bytes) return {};
  std::vector<std::string_view> lines;
  for (const std::string_view line : base::split_text_lines(**bytes))
    if (!base::trim_unicode_space(line).empty()) lines.push_back(line);
  std::vector<json> entries;
  const std::size_t taken = std::min(limit, lines.size());
  for (std::size_t i = 0; i < taken; ++i) {
    if (auto entry = record::parse_json(lines[lines.size() - 1 - i])) entries.push_back(std::move(*entry));
  }
  return entries;
}

std::unique_lock<std::mutex> self_evolution_lock() {
  static std::mutex mu;
  return std::unique_lock<std::mutex>(mu);
}

Result<Candidate> mark_gate_failed(Candidate candidate, std::string_view reason, std::string_view level,
                                   base::WallTime now) {
  candidate.status = CandidateStatus::Rejected;
  candidate.decision = std::string(reason);
  ZELT_TRY(save_candidate(candidate));
  ZELT_TRY(write_evolution_journal("gate_failed", candidate, json{{"reason", reason}, {"level", level}}, now));
  (void)append_deviation(interactive_deviation(fmt::format("self_evolution:gate_failed:{}", level), std::nullopt,
                                               "self_evolution",
                                               fmt::format("候选 {} 未过门（{}）：{}", candidate.id, level, reason), now));
  return candidate;
}

Result<std::string> reject_candidate(std::string_view id, base::WallTime now) {
  const auto lock = self_evolution_lock();
  Candidate candidate = ZELT_TRY(load_candidate(id));
  if (candidate.status != CandidateStatus::Candidate)
    return fail(fmt::format("候选 {} 当前状态为 {}，不能拒绝", id, candidate_status_name(candidate.status)));
  candidate.status = CandidateStatus::Rejected;
  candidate.decision = "user rejected";
  ZELT_TRY(save_candidate(candidate));
  ZELT_TRY(write_evolution_journal("rejected", candidate, json{{"actor", "user"}}, now));
  return fmt::format("🗑 候选 {} 已拒绝", id);
}

Result<std::string> build_snapshot_json(const Candidate& candidate, const json& old_value) {
  json edits = json::array();
  for (const CandidateEdit& edit : candidate.edits)
    edits.push_back(json{{"component", edit.component},
                         {"field", edit.field},
                         {"new", edit.new_value},
                         {"old", edit.old_value},
                         {"target", edit.target ? json(*edit.target) : json(nullptr)}});
  const json snapshot{
      {"agent_id", candidate.agent_id},
      {"base_artifact_hash", candidate.base_artifact_hash ? json(*candidate.base_artifact_hash) : json(nullptr)},
      {"edits", std::move(edits)},
      {"field", candidate.field},
      {"kind", record::to_json(candidate.kind)},
      {"old", old_value}};
  try {
    return record::to_text_pretty(snapshot);
  } catch (const std::exception& failure) {
    return fail(fmt::format("序列化快照失败: {}", failure.what()));
  }
}

}  // namespace zelt::self_evolution
