#include "memory-store/chunk_vectors.hpp"

#include <random>

#include <gtest/gtest.h>

namespace zelt::memory_store {
namespace {

Embedding random_vector(std::mt19937& random, std::size_t size) {
  std::normal_distribution<float> value;
  Embedding v(size);
  for (float& x : v) x = value(random);
  return v;
}

// Every held score is the bits cosine_similarity gives for the same two vectors.
void expect_scores_match(const ProjectVectors& vectors, const std::vector<Embedding>& by_slot,
                         std::span<const float> query) {
  std::vector<float> scores;
  vectors.score_all(query, scores);
  ASSERT_EQ(scores.size(), vectors.slot_count());
  for (std::size_t slot = 0; slot < vectors.slot_count(); ++slot) {
    if (!vectors.live(slot)) continue;
    SCOPED_TRACE(slot);
    const float expected = cosine_similarity(query, by_slot[slot]);
    EXPECT_EQ(scores[slot], expected);
    EXPECT_EQ(vectors.score(slot, query), expected);
  }
}

TEST(ProjectVectors, ScoresAreTheCosineOfEachVectorToTheBit) {
  std::mt19937 random(3);
  ProjectVectors vectors;
  std::vector<Embedding> by_slot;
  // 37 slots: two full blocks and a partial one; slot 5 empty, slot 20 shorter, slot 30 all zeros.
  for (std::size_t i = 0; i < 37; ++i) {
    Embedding v = i == 5 ? Embedding{} : random_vector(random, i == 20 ? 100 : 256);
    if (i == 30) v.assign(256, 0.0f);
    ASSERT_TRUE(vectors.add(static_cast<std::int64_t>(10 + 2 * i), "p" + std::to_string(i), 1, v));
    by_slot.push_back(std::move(v));
  }
  const Embedding query = random_vector(random, 256);
  expect_scores_match(vectors, by_slot, query);
  // A query of another length takes the common prefix, as cosine_similarity does.
  expect_scores_match(vectors, by_slot, random_vector(random, 200));
  expect_scores_match(vectors, by_slot, Embedding(256, 0.0f));

  EXPECT_EQ(vectors.find(10), 0u);
  EXPECT_EQ(vectors.find(11), std::nullopt);
  EXPECT_EQ(vectors.path(36), "p36");
  EXPECT_FALSE(vectors.add(40, "late", 1, query));  // not above the last id
  EXPECT_EQ(vectors.slot_count(), 37u);
}

TEST(ProjectVectors, RemovedChunksAreDroppedAndTheArrayCompacted) {
  std::mt19937 random(5);
  ProjectVectors vectors;
  std::vector<Embedding> by_id;
  for (std::int64_t id = 0; id < 3000; ++id) {
    by_id.push_back(random_vector(random, 64));
    ASSERT_TRUE(vectors.add(id, "f", id, by_id.back()));
  }
  vectors.remove(7);
  vectors.remove(7);
  vectors.remove(99999);
  EXPECT_EQ(vectors.live_count(), 2999u);
  EXPECT_EQ(vectors.slot_count(), 3000u);
  EXPECT_EQ(vectors.find(7), std::nullopt);

  // Most slots dead: the array was compacted on the way, keeping the live ones in id order.
  for (std::int64_t id = 0; id < 3000; ++id)
    if (id % 3 != 0) vectors.remove(id);
  EXPECT_EQ(vectors.live_count(), 1000u);
  EXPECT_LT(vectors.slot_count(), 2000u);
  std::vector<Embedding> by_slot;
  std::vector<std::int64_t> live_ids;
  for (std::size_t slot = 0; slot < vectors.slot_count(); ++slot) {
    by_slot.push_back(by_id[static_cast<std::size_t>(vectors.id(slot))]);
    EXPECT_EQ(vectors.line_start(slot), vectors.id(slot));
    if (vectors.live(slot)) live_ids.push_back(vectors.id(slot));
  }
  ASSERT_EQ(live_ids.size(), 1000u);
  for (std::size_t i = 0; i < live_ids.size(); ++i) EXPECT_EQ(live_ids[i], static_cast<std::int64_t>(3 * i));
  EXPECT_EQ(vectors.id(*vectors.find(2997)), 2997);
  EXPECT_EQ(vectors.find(2998), std::nullopt);
  expect_scores_match(vectors, by_slot, random_vector(random, 64));
}

}  // namespace
}  // namespace zelt::memory_store
