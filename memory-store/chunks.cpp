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

// The steps 2 to 7 of one chunk inside the caller's transaction.
Result<void> replace_chunk(MemoryStore& store, std::string_view project_id, std::string_view path,
                           std::int64_t line_start, std::int64_t line_end, std::string_view content, std::int64_t mtime,
                           std::string_view content_hash) {
  std::vector<std::int64_t> ids;
  {
    sqlite::Statement select = ZELT_TRY(
        store.writer.prepare("SELECT id FROM chunks WHERE project_id = ?1 AND path = ?2 AND line_start = ?3"));
    ZELT_TRY(select.bind(1, project_id));
    ZELT_TRY(select.bind(2, path));
    ZELT_TRY(select.bind(3, line_start));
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
  {
    sqlite::Statement remove = ZELT_TRY(
        store.writer.prepare("DELETE FROM chunks WHERE project_id = ?1 AND path = ?2 AND line_start = ?3"));
    ZELT_TRY(remove.bind(1, project_id));
    ZELT_TRY(remove.bind(2, path));
    ZELT_TRY(remove.bind(3, line_start));
    ZELT_TRY(remove.run());
  }
  const std::string blob = embedding_to_blob(ZELT_TRY(embed_passage(store.embedder, content)));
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
  const std::int64_t id = store.writer.last_insert_rowid();
  sqlite::Statement fts = ZELT_TRY(store.writer.prepare("INSERT INTO chunks_fts(rowid, tokens) VALUES (?1, ?2)"));
  ZELT_TRY(fts.bind(1, id));
  ZELT_TRY(fts.bind(2, fts_token_text(content)));
  return fts.run();
}

// Scores the rows of a statement reading id, path, content, embedding.
Result<void> score_rows(sqlite::Statement& select, const Embedding& query, std::vector<SearchHit>& out) {
  while (ZELT_TRY(select.step())) {
    SearchHit hit;
    hit.id = ZELT_TRY(select.int64(0));
    hit.path = ZELT_TRY(select.text(1));
    hit.content = ZELT_TRY(select.text(2));
    hit.semantic_score = cosine_similarity(query, blob_to_embedding(select.blob(3)));
    hit.score = hit.semantic_score;
    out.push_back(std::move(hit));
  }
  return {};
}

Result<std::vector<SearchHit>> keyword_candidates(MemoryStore& store, std::string_view project_id,
                                                  const std::string& match, std::size_t window,
                                                  const Embedding& query) {
  sqlite::Statement select = ZELT_TRY(store.reader.prepare(
      "SELECT id, path, content, embedding FROM chunks WHERE project_id = ?1 AND id IN (SELECT rowid FROM "
      "chunks_fts WHERE chunks_fts MATCH ?2 ORDER BY bm25(chunks_fts) LIMIT ?3)"));
  ZELT_TRY(select.bind(1, project_id));
  ZELT_TRY(select.bind(2, match));
  ZELT_TRY(select.bind(3, static_cast<std::int64_t>(std::min<std::size_t>(window, kMost))));
  std::vector<SearchHit> out;
  ZELT_TRY(score_rows(select, query, out));
  return out;
}

Result<std::unordered_map<std::int64_t, std::uint64_t>> keyword_ranks(MemoryStore& store, const std::string& match,
                                                                      std::size_t limit) {
  sqlite::Statement select = ZELT_TRY(store.reader.prepare(
      "SELECT rowid FROM chunks_fts WHERE chunks_fts MATCH ?1 ORDER BY bm25(chunks_fts) LIMIT ?2"));
  ZELT_TRY(select.bind(1, match));
  ZELT_TRY(select.bind(2, static_cast<std::int64_t>(limit)));
  std::unordered_map<std::int64_t, std::uint64_t> ranks;
  std::uint64_t rank = 0;
  while (ZELT_TRY(select.step())) ranks.emplace(ZELT_TRY(select.int64(0)), ++rank);
  return ranks;
}

}  // namespace

std::string path_key_string(const std::filesystem::path& path) { return base::decode_utf8_lossy(path.native()); }

Result<void> upsert_chunk(MemoryStore& store, std::string_view project_id, std::string_view path,
                          std::int64_t line_start, std::int64_t line_end, std::string_view content, std::int64_t mtime,
                          std::string_view content_hash) {
  sqlite::Transaction transaction = ZELT_TRY(sqlite::Transaction::begin(store.writer));
  ZELT_TRY(replace_chunk(store, project_id, path, line_start, line_end, content, mtime, content_hash));
  return transaction.commit();
}

Result<std::size_t> upsert_chunks_batch(MemoryStore& store, std::span<const ChunkUpsert> chunks) {
  if (chunks.empty()) return 0;
  sqlite::Transaction transaction = ZELT_TRY(sqlite::Transaction::begin(store.writer));
  for (const ChunkUpsert& chunk : chunks)
    ZELT_TRY(replace_chunk(store, chunk.project_id, chunk.path, static_cast<std::int64_t>(chunk.line_start),
                           static_cast<std::int64_t>(chunk.line_end), chunk.content,
                           static_cast<std::int64_t>(chunk.mtime), chunk.content_hash));
  ZELT_TRY(transaction.commit());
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

  std::string_view mode = "full";
  std::vector<SearchHit> candidates;
  const std::size_t wanted = std::max<std::size_t>(k, 1);
  const std::optional<std::string> match = build_fts_match_query(query);
  if (match) {
    // A failing keyword stage (a MATCH the engine still rejects, a busy reader) falls to the scan.
    auto keyword = keyword_candidates(store, *project_id, *match, keyword_window(wanted), query_vector);
    if (keyword && keyword->size() >= wanted) {
      candidates = std::move(*keyword);
      mode = "fts";
    }
  }
  if (candidates.empty()) {
    sqlite::Statement scan =
        ZELT_TRY(store.reader.prepare("SELECT id, path, content, embedding FROM chunks WHERE project_id = ?1"));
    ZELT_TRY(scan.bind(1, *project_id));
    ZELT_TRY(score_rows(scan, query_vector, candidates));
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const SearchHit& a, const SearchHit& b) { return a.semantic_score > b.semantic_score; });

  if (match && !candidates.empty()) {
    auto ranks = keyword_ranks(store, *match, keyword_window(k));
    if (ranks && !ranks->empty()) {
      double best = 0;
      for (std::size_t i = 0; i < candidates.size(); ++i) {
        SearchHit& hit = candidates[i];
        double s = 1.0 / (kFusionK + static_cast<double>(i + 1));
        if (auto found = ranks->find(hit.id); found != ranks->end()) {
          hit.keyword_rank = found->second;
          s += 1.0 / (kFusionK + static_cast<double>(found->second));
        }
        hit.score = static_cast<float>(s);
        best = std::max(best, s);
      }
      if (best > 0)
        for (SearchHit& hit : candidates) hit.score = static_cast<float>(static_cast<double>(hit.score) / best);
      std::stable_sort(candidates.begin(), candidates.end(),
                       [](const SearchHit& a, const SearchHit& b) { return a.score > b.score; });
    }
  }

  const std::size_t scanned = candidates.size();
  if (candidates.size() > k) candidates.resize(k);
  const auto elapsed = read_clock() - started;
  const auto elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  if (elapsed_ms >= kSlowSearchMs)
    base::push_log_ring("INFO", "memory.search",
                        fmt::format("project={} mode={} scanned={} returned={} elapsed_ms={}", *project_id, mode,
                                    scanned, candidates.size(), elapsed_ms));
  return candidates;
}

}  // namespace zelt::memory_store
