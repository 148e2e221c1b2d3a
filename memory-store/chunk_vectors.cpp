#include "memory-store/chunk_vectors.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace zelt::memory_store {

namespace {

// Compaction waits for this many dead slots, and for them to outnumber the live ones.
constexpr std::size_t kFewestDeadToCompact = 1024;
// The projects held at once; the one searched least recently goes first.
constexpr std::size_t kProjectsHeld = 8;

// The last step of cosine_similarity, with `row_norm` and `query_norm` the sums of squares.
float finish_cosine(float dot, float query_norm, float row_norm) {
  if (query_norm <= 0.0f || row_norm <= 0.0f) return 0.0f;
  return dot / (std::sqrt(row_norm) * std::sqrt(query_norm));
}

float sum_of_squares(std::span<const float> values) {
  float sum = 0.0f;
  for (const float v : values) sum += v * v;
  return sum;
}

Result<std::int64_t> data_version(sqlite::Database& db) {
  sqlite::Statement pragma = ZELT_TRY(db.prepare("PRAGMA data_version"));
  if (!ZELT_TRY(pragma.step())) return std::unexpected(Error("PRAGMA data_version gave no row"));
  return pragma.int64(0);
}

Result<ProjectVectors> read_project(sqlite::Database& reader, std::string_view project_id) {
  sqlite::Statement select = ZELT_TRY(
      reader.prepare("SELECT id, path, line_start, embedding FROM chunks WHERE project_id = ?1 ORDER BY id"));
  ZELT_TRY(select.bind(1, project_id));
  ProjectVectors vectors;
  while (ZELT_TRY(select.step())) {
    const std::int64_t id = ZELT_TRY(select.int64(0));
    std::string path = ZELT_TRY(select.text(1));
    const std::int64_t line_start = ZELT_TRY(select.int64(2));
    (void)vectors.add(id, std::move(path), line_start, blob_to_embedding(select.blob(3)));
  }
  return vectors;
}

}  // namespace

std::optional<std::size_t> ProjectVectors::find(std::int64_t id) const {
  const auto at = std::lower_bound(ids_.begin(), ids_.end(), id);
  if (at == ids_.end() || *at != id) return std::nullopt;
  const auto slot = static_cast<std::size_t>(at - ids_.begin());
  if (!live(slot)) return std::nullopt;
  return slot;
}

void ProjectVectors::score_all(std::span<const float> query, std::vector<float>& scores) const {
  const std::size_t slots = slot_count();
  scores.resize(slots);
  if (dimensions_ == 0 || query.size() != dimensions_) {
    // Another length than the held vectors': the prefix rule of cosine_similarity, row by row.
    for (std::size_t slot = 0; slot < slots; ++slot) scores[slot] = score(slot, query);
    return;
  }
  const float query_norm = sum_of_squares(query);
  const std::size_t block_size = dimensions_ * kVectorLanes;
  for (std::size_t first = 0; first < slots; first += kVectorLanes) {
    const float* block = lanes_.data() + first / kVectorLanes * block_size;
    // Lane l adds q[d] * v_l[d] for d in order, as cosine_similarity does for one vector; the
    // lanes are independent, so the loop over them becomes vector instructions.
    std::array<float, kVectorLanes> dot{};
    for (std::size_t d = 0; d < dimensions_; ++d) {
      const float q = query[d];
      const float* column = block + d * kVectorLanes;
#pragma GCC unroll 16
      for (std::size_t lane = 0; lane < kVectorLanes; ++lane) dot[lane] += q * column[lane];
    }
    const std::size_t count = std::min(kVectorLanes, slots - first);
    for (std::size_t lane = 0; lane < count; ++lane)
      scores[first + lane] = finish_cosine(dot[lane], query_norm, norms_[first + lane]);
  }
  for (const auto& [slot, vector] : irregular_) scores[slot] = cosine_similarity(query, vector);
}

float ProjectVectors::score(std::size_t slot, std::span<const float> query) const {
  if (const auto odd = irregular_.find(slot); odd != irregular_.end()) return cosine_similarity(query, odd->second);
  if (dimensions_ == 0 || query.size() != dimensions_) return cosine_similarity(query, row(slot));
  const float* column = lanes_.data() + slot / kVectorLanes * dimensions_ * kVectorLanes + slot % kVectorLanes;
  float dot = 0.0f;
  for (std::size_t d = 0; d < dimensions_; ++d) dot += query[d] * column[d * kVectorLanes];
  return finish_cosine(dot, sum_of_squares(query), norms_[slot]);
}

Embedding ProjectVectors::row(std::size_t slot) const {
  if (const auto odd = irregular_.find(slot); odd != irregular_.end()) return odd->second;
  Embedding values(dimensions_);
  const float* column = lanes_.data() + slot / kVectorLanes * dimensions_ * kVectorLanes + slot % kVectorLanes;
  for (std::size_t d = 0; d < dimensions_; ++d) values[d] = column[d * kVectorLanes];
  return values;
}

bool ProjectVectors::add(std::int64_t id, std::string path, std::int64_t line_start, std::span<const float> vector) {
  if (!ids_.empty() && id <= ids_.back()) return false;
  const std::size_t slot = ids_.size();
  if (dimensions_ == 0 && !vector.empty()) {
    dimensions_ = vector.size();
    lanes_.assign((slot + kVectorLanes - 1) / kVectorLanes * dimensions_ * kVectorLanes, 0.0f);
  }
  if (slot % kVectorLanes == 0) lanes_.resize(lanes_.size() + dimensions_ * kVectorLanes, 0.0f);
  ids_.push_back(id);
  paths_.push_back(std::move(path));
  line_starts_.push_back(line_start);
  live_.push_back(1);
  if (vector.size() == dimensions_ && dimensions_ > 0) {
    float* column = lanes_.data() + slot / kVectorLanes * dimensions_ * kVectorLanes + slot % kVectorLanes;
    for (std::size_t d = 0; d < dimensions_; ++d) column[d * kVectorLanes] = vector[d];
    norms_.push_back(sum_of_squares(vector));
  } else {
    irregular_.emplace(slot, Embedding(vector.begin(), vector.end()));
    norms_.push_back(0.0f);
  }
  return true;
}

void ProjectVectors::remove(std::int64_t id) {
  const auto slot = find(id);
  if (!slot) return;
  live_[*slot] = 0;
  ++dead_;
  if (dead_ >= kFewestDeadToCompact && dead_ > live_count()) compact();
}

void ProjectVectors::compact() {
  ProjectVectors kept;
  for (std::size_t slot = 0; slot < slot_count(); ++slot)
    if (live(slot)) (void)kept.add(ids_[slot], std::move(paths_[slot]), line_starts_[slot], row(slot));
  *this = std::move(kept);
}

Result<const ProjectVectors*> ChunkVectors::project(sqlite::Database& writer, sqlite::Database& reader,
                                                    std::string_view project_id) {
  // Read before the rows: a commit in between makes the next search read them again.
  const std::int64_t version = ZELT_TRY(data_version(writer));
  if (data_version_ != version) {
    projects_.clear();
    data_version_ = version;
  }
  ++uses_;
  const std::string key(project_id);
  if (auto held = projects_.find(key); held != projects_.end()) {
    held->second.last_use = uses_;
    return &held->second.vectors;
  }
  ProjectVectors loaded = ZELT_TRY(read_project(reader, project_id));
  if (projects_.size() >= kProjectsHeld) {
    const auto oldest = std::min_element(projects_.begin(), projects_.end(),
                                         [](const auto& a, const auto& b) { return a.second.last_use < b.second.last_use; });
    projects_.erase(oldest);
  }
  return &projects_.emplace(key, Held{std::move(loaded), uses_}).first->second.vectors;
}

void ChunkVectors::apply(const ChunkChange& change) {
  const auto held = projects_.find(change.project_id);
  if (held == projects_.end()) return;
  ProjectVectors& vectors = held->second.vectors;
  for (const std::int64_t id : change.removed) vectors.remove(id);
  if (!vectors.add(change.id, change.path, change.line_start, change.vector)) projects_.erase(held);  // read again
}

void ChunkVectors::forget(std::string_view project_id) { projects_.erase(std::string(project_id)); }

void ChunkVectors::clear() {
  projects_.clear();
  data_version_.reset();
}

}  // namespace zelt::memory_store
