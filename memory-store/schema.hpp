// The memory database "index.sqlite" in the data directory's "ai/memory" folder: its schema, the
// column migrations that bring a database of an earlier schema up to date, and the two upkeep
// steps every opening runs (re-embedding every stored text when the embedder changed, rebuilding
// the chunk full-text index when the token scheme changed). Statements bind every value; the one
// spliced text is the fixed table name of a re-embedding. Logs go through base's push_log_ring.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "memory-store/chunk_vectors.hpp"
#include "memory-store/embed.hpp"
#include "memory-store/sqlite/database.hpp"

namespace zelt::memory_store {

// "index.sqlite" in the "ai/memory" folder of the data directory.
std::filesystem::path memory_db_path();

// The open store. Used by one thread at a time (it may pass between threads). Every operation
// runs on `writer` (WAL, busy timeout 5000 ms) except the hybrid chunk search, which reads
// through `reader` (read-only, busy timeout 1000 ms) and scores the project's vectors held in
// `chunk_vectors`. A write of the chunks table on `writer` outside chunks.cpp and reembed_table
// must tell `chunk_vectors` (their own writes keep it current).
struct MemoryStore {
  Embedder embedder;
  sqlite::Database writer;
  sqlite::Database reader;
  ChunkVectors chunk_vectors;
};

// Opens (creating folder and file) and migrates the database, then re-embeds and rebuilds the
// full-text index when their meta keys say so. The error of a fatal step is returned as its text
// and everything opened so far is dropped; nothing is logged for a failed opening.
Result<MemoryStore> open_memory_store(Embedder embedder);

Result<std::optional<std::string>> get_meta(MemoryStore& store, std::string_view key);
Result<void> set_meta(MemoryStore& store, std::string_view key, std::string_view value);

// Recomputes the `embedding` of the given (id, text) rows of `table` ("knowledge", "notes" or
// "chunks"; notes always take the hashed embedding) in batches of 64 inside one transaction,
// logging progress every 10 batches and a closing line. Nothing at all for no rows.
Result<void> reembed_table(MemoryStore& store, std::string_view table,
                           const std::vector<std::pair<std::int64_t, std::string>>& rows);

// Re-embeds knowledge, notes and chunks when `embed_algo` differs from the embedder's tag.
Result<void> reembed_if_model_changed(MemoryStore& store);

// Rebuilds `chunks_fts` from `chunks` in pages of 500 when `chunks_fts_algo` is not current.
Result<void> check_fts_algo(MemoryStore& store);

}  // namespace zelt::memory_store
