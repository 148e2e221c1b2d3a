// The vectors of each project's chunks, held in memory between searches so that a search scores
// them without reading and decoding every row. A project's vectors lie in one contiguous array,
// in blocks of kVectorLanes chunks stored dimension by dimension: the scoring loop then runs over
// a whole block at once (the compiler turns it into vector instructions), while each chunk's cosine
// still takes exactly the steps of cosine_similarity, so it gives the same bits.
//
// The writes of chunks.cpp keep a held project current after they commit; a commit of any other
// connection (another process, another store on the same file) drops everything held, noticed by
// the data version of the store's writer at the next search. Owned by one MemoryStore and used by
// its one thread at a time, like the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.hpp"
#include "memory-store/embed.hpp"
#include "memory-store/sqlite/database.hpp"

namespace zelt::memory_store {

// The chunks one block of the array holds.
inline constexpr std::size_t kVectorLanes = 16;

// One project's chunks: their ids (ascending), paths, first lines and vectors, by slot. A removed
// chunk leaves a dead slot until the array is compacted.
class ProjectVectors {
 public:
  std::size_t slot_count() const { return ids_.size(); }
  std::size_t live_count() const { return ids_.size() - dead_; }
  bool live(std::size_t slot) const { return live_[slot] != 0; }
  std::int64_t id(std::size_t slot) const { return ids_[slot]; }
  const std::string& path(std::size_t slot) const { return paths_[slot]; }
  std::int64_t line_start(std::size_t slot) const { return line_starts_[slot]; }

  // The slot of the live chunk `id`, or nothing.
  std::optional<std::size_t> find(std::int64_t id) const;

  // cosine_similarity(query, vector of the slot) for every slot, dead ones included (their value
  // means nothing), into `scores` (resized to slot_count()).
  void score_all(std::span<const float> query, std::vector<float>& scores) const;
  // The same for one slot.
  float score(std::size_t slot, std::span<const float> query) const;

  // Appends a chunk; false (nothing changed) unless `id` is above every id held, as the table's
  // ids always are.
  bool add(std::int64_t id, std::string path, std::int64_t line_start, std::span<const float> vector);
  // Marks the chunk's slot dead (nothing when it is not held); compacts once most slots are dead.
  void remove(std::int64_t id);

 private:
  void compact();
  // The vector of a regular slot, copied out of its block.
  Embedding row(std::size_t slot) const;

  std::size_t dimensions_ = 0;  // of every regular slot; 0 until the first non-empty vector
  std::vector<std::int64_t> ids_;
  std::vector<std::string> paths_;
  std::vector<std::int64_t> line_starts_;
  std::vector<std::uint8_t> live_;
  // The sum of the squares of each regular slot's values, added in order.
  std::vector<float> norms_;
  // Blocks of kVectorLanes slots; in a block, value d of lane l is at d * kVectorLanes + l.
  std::vector<float> lanes_;
  // Slots whose vector is not `dimensions_` long (an empty one, or one of an earlier embedder):
  // scored apart; their lanes hold zeros.
  std::unordered_map<std::size_t, Embedding> irregular_;
  std::size_t dead_ = 0;
};

// A committed change to one project's chunks: the ids deleted, then the row inserted.
struct ChunkChange {
  std::string project_id;
  std::vector<std::int64_t> removed;
  std::int64_t id = 0;
  std::string path;
  std::int64_t line_start = 0;
  Embedding vector;
};

class ChunkVectors {
 public:
  // The project's vectors: those held when no other connection has committed since they were
  // read (asked of `writer`), else read afresh through `reader`. The pointer lives until the
  // next call on this object. Fails with SQLite's text.
  Result<const ProjectVectors*> project(sqlite::Database& writer, sqlite::Database& reader,
                                        std::string_view project_id);
  // Brings a held project up to date with a change the store's writer has committed (nothing
  // when the project is not held).
  void apply(const ChunkChange& change);
  // Drops what is held of one project, or of all.
  void forget(std::string_view project_id);
  void clear();

 private:
  struct Held {
    ProjectVectors vectors;
    std::uint64_t last_use = 0;
  };
  // At most a few projects; the one searched least recently makes room.
  std::unordered_map<std::string, Held> projects_;
  std::uint64_t uses_ = 0;
  // The writer's data version when what is held was read.
  std::optional<std::int64_t> data_version_;
};

}  // namespace zelt::memory_store
