#include "memory-store/chunks.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "base/early_log.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "memory-store/embed.hpp"
#include "memory-store/tokens.hpp"

namespace zelt::memory_store {

namespace {

// The keyword stage reads 20 per wanted hit, at least 50 and at most 500.
constexpr std::size_t kPerHit = 20;
constexpr std::size_t kFewest = 50;
constexpr std::size_t kMost = 500;

std::size_t keyword_window(std::size_t wanted) {
  std::size_t n = 0;
  if (__builtin_mul_overflow(wanted, kPerHit, &n)) n = std::numeric_limits<std::size_t>::max();
  return std::min(std::max(n, kFewest), kMost);
}

// The steps 2 to 7 of one chunk inside the caller's transaction; what it changed goes to
// `changes`, for the held vectors once the transaction has committed.
Result<void> replace_chunk(MemoryStore& store, std::string_view project_id, std::string_view path,
                           std::int64_t line_start, std::int64_t line_end, std::string_view content, std::int64_t mtime,
                           std::string_view content_hash, std::vector<ChunkChange>& changes) {
  ChunkChange change;
  change.project_id = std::string(project_id);
  {
    sqlite::Statement select = ZELT_TRY(
        store.writer.prepare("SELECT id FROM chunks WHERE project_id = ?1 AND path = ?2 AND line_start = ?3"));
    ZELT_TRY(select.bind(1, project_id));
    ZELT_TRY(select.bind(2, path));
    ZELT_TRY(select.bind(3, line_start));
    while (ZELT_TRY(select.step())) change.removed.push_back(ZELT_TRY(select.int64(0)));
  }
  if (!change.removed.empty()) {
    sqlite::Statement fts = ZELT_TRY(store.writer.prepare("DELETE FROM chunks_fts WHERE rowid = ?1"));
    for (const std::int64_t id : change.removed) {
      fts.reset();
      ZELT_TRY(fts.bind(1, id));
      ZELT_TRY(fts.run());
    }
  }
  {
    sqlite::Statement remove = ZELT_TRY(
        store.writer.prepare("DELETE FROM chunks WHERE project_id = ?1 AND path = ?2 AND line_start = ?3"));
    ZELT_TRY(remove.bind(1, project_id));
    ZELT_TRY(remove.bind(2, path));
    ZELT_TRY(remove.bind(3, line_start));
    ZELT_TRY(remove.run());
  }
  change.vector = ZELT_TRY(embed_passage(store.embedder, content));
  const std::string blob = embedding_to_blob(change.vector);
  sqlite::Statement insert = ZELT_TRY(store.writer.prepare(
      "INSERT INTO chunks (project_id, path, line_start, line_end, content, embedding, mtime, content_hash) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
  ZELT_TRY(insert.bind(1, project_id));
  ZELT_TRY(insert.bind(2, path));
  ZELT_TRY(insert.bind(3, line_start));
  ZELT_TRY(insert.bind(4, line_end));
  ZELT_TRY(insert.bind(5, content));
  ZELT_TRY(insert.bind_blob(6, std::as_bytes(std::span(blob.data(), blob.size()))));
  ZELT_TRY(insert.bind(7, mtime));
  ZELT_TRY(insert.bind(8, content_hash));
  ZELT_TRY(insert.run());
  change.id = store.writer.last_insert_rowid();
  change.path = std::string(path);
  change.line_start = line_start;
  sqlite::Statement fts = ZELT_TRY(store.writer.prepare("INSERT INTO chunks_fts(rowid, tokens) VALUES (?1, ?2)"));
  ZELT_TRY(fts.bind(1, change.id));
  ZELT_TRY(fts.bind(2, fts_token_text(content)));
  ZELT_TRY(fts.run());
  changes.push_back(std::move(change));
  return {};
}

// The keyword stage: the full-text rows matching `match` (of every project), best first.
Result<std::vector<std::int64_t>> keyword_ids(MemoryStore& store, const std::string& match, std::size_t limit) {
  sqlite::Statement select = ZELT_TRY(store.reader.prepare(
      "SELECT rowid FROM chunks_fts WHERE chunks_fts MATCH ?1 ORDER BY bm25(chunks_fts) LIMIT ?2"));
  ZELT_TRY(select.bind(1, match));
  ZELT_TRY(select.bind(2, static_cast<std::int64_t>(std::min(limit, kMost))));
  std::vector<std::int64_t> ids;
  while (ZELT_TRY(select.step())) ids.push_back(ZELT_TRY(select.int64(0)));
  return ids;
}

// A candidate of the search: its slot in the project's vectors and its place in the semantic
// order (0 for the best).
struct Candidate {
  std::size_t slot = 0;
  std::size_t position = 0;
  float semantic_score = 0;
  float score = 0;
  std::optional<std::uint64_t> keyword_rank;
};

// Reciprocal rank fusion of `candidates` (in semantic order) with the keyword ranks, over the
// best fused score, best first; equal scores keep the semantic order.
void fuse(std::vector<Candidate>& candidates, const std::unordered_map<std::size_t, std::uint64_t>& ranks) {
  double best = 0;
  for (Candidate& c : candidates) {
    double s = 1.0 / (kFusionK + static_cast<double>(c.position + 1));
    if (auto found = ranks.find(c.slot); found != ranks.end()) {
      c.keyword_rank = found->second;
      s += 1.0 / (kFusionK + static_cast<double>(found->second));
    }
    c.score = static_cast<float>(s);
    best = std::max(best, s);
  }
  if (best > 0)
    for (Candidate& c : candidates) c.score = static_cast<float>(static_cast<double>(c.score) / best);
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
}

struct Ranking {
  std::vector<Candidate> best;  // at most k, best first
  std::string_view mode;
  std::size_t scanned = 0;
};

// The ranking of the project's held vectors for the query: keyword candidates when the keyword
// stage finds at least `wanted` of the project's chunks, else every chunk of the project. Equal
// cosines keep the order in which the rows were once read from the table: by id for keyword
// candidates, by path and first line for the whole project.
Ranking rank_chunks(const ProjectVectors& vectors, const Embedding& query,
                    const std::optional<std::vector<std::int64_t>>& keyword, std::size_t k, std::size_t wanted) {
  std::unordered_map<std::size_t, std::uint64_t> ranks;  // slot → keyword rank, from 1
  std::vector<std::size_t> keyword_slots;
  if (keyword) {
    for (std::size_t i = 0; i < keyword->size(); ++i)
      if (const auto slot = vectors.find((*keyword)[i])) {
        ranks.emplace(*slot, i + 1);
        keyword_slots.push_back(*slot);
      }
  }
  // The keyword ranks are fused in whenever the keyword stage found anything at all.
  const bool fusing = keyword && !keyword->empty();
  Ranking ranking;
  std::vector<Candidate> candidates;
  if (keyword && keyword_slots.size() >= wanted) {
    ranking.mode = "fts";
    std::sort(keyword_slots.begin(), keyword_slots.end());
    for (const std::size_t slot : keyword_slots) candidates.push_back({slot, 0, vectors.score(slot, query), 0, {}});
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.semantic_score > b.semantic_score; });
    for (std::size_t i = 0; i < candidates.size(); ++i) candidates[i].position = i;
  } else {
    ranking.mode = "full";
    std::vector<float> scores;
    vectors.score_all(query, scores);
    std::vector<std::size_t> order;
    order.reserve(vectors.live_count());
    for (std::size_t slot = 0; slot < vectors.slot_count(); ++slot)
      if (vectors.live(slot)) order.push_back(slot);
    const auto before = [&](std::size_t a, std::size_t b) {
      if (scores[a] != scores[b]) return scores[a] > scores[b];
      if (const int c = vectors.path(a).compare(vectors.path(b)); c != 0) return c < 0;
      if (vectors.line_start(a) != vectors.line_start(b)) return vectors.line_start(a) < vectors.line_start(b);
      return a < b;
    };
    const std::size_t top = std::min(k, order.size());
    if (fusing && !order.empty()) {
      // Only the k best by cosine and the keyword candidates can reach the k best fused scores
      // (one further down has 1/(K + position) alone, below each of the k best), so the rest
      // need not be fused; the best fused score is among them too.
      std::sort(order.begin(), order.end(), before);
      for (std::size_t i = 0; i < order.size(); ++i)
        if (i < top || ranks.contains(order[i]))
          candidates.push_back({order[i], i, scores[order[i]], 0, {}});
    } else {
      std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(top), order.end(), before);
      for (std::size_t i = 0; i < top; ++i) candidates.push_back({order[i], i, scores[order[i]], 0, {}});
    }
    ranking.scanned = order.size();
  }
  if (ranking.mode == "fts") ranking.scanned = candidates.size();
  for (Candidate& c : candidates) c.score = c.semantic_score;
  if (fusing && !candidates.empty()) fuse(candidates, ranks);
  if (candidates.size() > k) candidates.resize(k);
  ranking.best = std::move(candidates);
  return ranking;
}

}  // namespace

std::string path_key_string(const std::filesystem::path& path) { return base::decode_utf8_lossy(path.native()); }

Result<void> upsert_chunk(MemoryStore& store, std::string_view project_id, std::string_view path,
                          std::int64_t line_start, std::int64_t line_end, std::string_view content, std::int64_t mtime,
                          std::string_view content_hash) {
  std::vector<ChunkChange> changes;
  sqlite::Transaction transaction = ZELT_TRY(sqlite::Transaction::begin(store.writer));
  ZELT_TRY(replace_chunk(store, project_id, path, line_start, line_end, content, mtime, content_hash, changes));
  ZELT_TRY(transaction.commit());
  for (const ChunkChange& change : changes) store.chunk_vectors.apply(change);
  return {};
}

Result<std::size_t> upsert_chunks_batch(MemoryStore& store, std::span<const ChunkUpsert> chunks) {
  if (chunks.empty()) return 0;
  std::vector<ChunkChange> changes;
  sqlite::Transaction transaction = ZELT_TRY(sqlite::Transaction::begin(store.writer));
  for (const ChunkUpsert& chunk : chunks)
    ZELT_TRY(replace_chunk(store, chunk.project_id, chunk.path, static_cast<std::int64_t>(chunk.line_start),
                           static_cast<std::int64_t>(chunk.line_end), chunk.content,
                           static_cast<std::int64_t>(chunk.mtime), chunk.content_hash, changes));
  ZELT_TRY(transaction.commit());
  for (const ChunkChange& change : changes) store.chunk_vectors.apply(change);
  return chunks.size();
}

Result<std::int64_t> clear_project(MemoryStore& store, std::string_view project_id) {
  sqlite::Transaction transaction = ZELT_TRY(sqlite::Transaction::begin(store.writer));
  std::vector<std::int64_t> ids;
  {
    sqlite::Statement select = ZELT_TRY(store.writer.prepare("SELECT id FROM chunks WHERE project_id = ?1"));
    ZELT_TRY(select.bind(1, project_id));
    while (ZELT_TRY(select.step())) ids.push_back(ZELT_TRY(select.int64(0)));
  }
  if (!ids.empty()) {
    sqlite::Statement fts = ZELT_TRY(store.writer.prepare("DELETE FROM chunks_fts WHERE rowid = ?1"));
    for (const std::int64_t id : ids) {
      fts.reset();
      ZELT_TRY(fts.bind(1, id));
      ZELT_TRY(fts.run());
    }
  }
  sqlite::Statement remove = ZELT_TRY(store.writer.prepare("DELETE FROM chunks WHERE project_id = ?1"));
  ZELT_TRY(remove.bind(1, project_id));
  ZELT_TRY(remove.run());
  const std::int64_t deleted = store.writer.changes();
  ZELT_TRY(transaction.commit());
  store.chunk_vectors.forget(project_id);
  return deleted;
}

std::optional<std::string> build_fts_match_query(std::string_view text) {
  std::vector<std::string> selected;
  std::unordered_set<std::string> seen;
  for (std::string& token : fts_tokens(text)) {
    if (selected.size() >= kMatchTokens) break;
    if (base::count_chars(token) < kMatchTokenMinChars || !seen.insert(token).second) continue;
    selected.push_back(std::move(token));
  }
  if (selected.empty()) return std::nullopt;
  std::string match;
  for (const std::string& token : selected) {
    if (!match.empty()) match += " OR ";
    match += '"';
    for (const char c : token) {
      if (c == '"') match += '"';
      match += c;
    }
    match += '"';
  }
  return match;
}

Result<std::vector<SearchHit>> search_chunks(MemoryStore& store, const std::optional<std::string>& project_id,
                                             std::string_view query, std::size_t k, const SearchClock& clock) {
  if (!project_id || base::trim_unicode_space(*project_id).empty()) return std::vector<SearchHit>{};
  const auto read_clock = [&clock] { return clock ? clock() : std::chrono::steady_clock::now(); };
  const auto started = read_clock();
  const Embedding query_vector = ZELT_TRY(embed_query(store.embedder, query));

  const std::size_t wanted = std::max<std::size_t>(k, 1);
  const std::optional<std::string> match = build_fts_match_query(query);
  // A failing keyword stage (a MATCH the engine still rejects, a busy reader) falls to the scan.
  std::optional<std::vector<std::int64_t>> keyword;
  if (match)
    if (auto ids = keyword_ids(store, *match, keyword_window(wanted))) keyword = std::move(*ids);

  std::vector<SearchHit> hits;
  Ranking ranking;
  // A row gone since its vector was read means another connection wrote in between: the
  // vectors are read again, once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const ProjectVectors& vectors = *ZELT_TRY(store.chunk_vectors.project(store.writer, store.reader, *project_id));
    ranking = rank_chunks(vectors, query_vector, keyword, k, wanted);
    sqlite::Statement content = ZELT_TRY(store.reader.prepare("SELECT content FROM chunks WHERE id = ?1"));
    hits.clear();
    bool missing = false;
    for (const Candidate& c : ranking.best) {
      content.reset();
      ZELT_TRY(content.bind(1, vectors.id(c.slot)));
      if (!ZELT_TRY(content.step())) {
        missing = true;
        continue;
      }
      hits.push_back(SearchHit{vectors.id(c.slot), vectors.path(c.slot), ZELT_TRY(content.text(0)), c.score,
                               c.semantic_score, c.keyword_rank});
    }
    if (!missing) break;
    store.chunk_vectors.clear();
  }

  const auto elapsed = read_clock() - started;
  const auto elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  if (elapsed_ms >= kSlowSearchMs)
    base::push_log_ring("INFO", "memory.search",
                        fmt::format("project={} mode={} scanned={} returned={} elapsed_ms={}", *project_id,
                                    ranking.mode, ranking.scanned, hits.size(), elapsed_ms));
  return hits;
}

}  // namespace zelt::memory_store
