#include "memory-store/dreams.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "memory-store/store_testing.hpp"

namespace zelt::memory_store {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class DreamsTest : public testing::StoreTest {};

TEST_F(DreamsTest, PendingStagingIsListedByScoreThenNewest) {
  const auto low = stage_dream(store(), "a", "low", "", 0.2, 10).value();
  const auto tie_old = stage_dream(store(), "a", "tie old", "d", 0.7, 11).value();
  const auto tie_new = stage_dream(store(), "b", "tie new", "", 0.7, 12).value();
  const auto promoted = stage_dream(store(), "a", "promoted", "", 0.9, 13).value();
  const auto other = stage_dream(store(), "a", "other", "", 0.95, 14).value();
  ASSERT_TRUE(mark_dream_staging(store(), promoted, "promoted"));
  ASSERT_TRUE(mark_dream_staging(store(), other, "Pending"));
  ASSERT_TRUE(mark_dream_staging(store(), 999, "promoted"));
  auto pending = pending_dream_staging(store(), 10);
  ASSERT_TRUE(pending) << pending.error().message;
  EXPECT_THAT(*pending, ElementsAre(DreamStagingEntry{tie_new, "b", "tie new", "", 0.7, "pending", 12},
                                    DreamStagingEntry{tie_old, "a", "tie old", "d", 0.7, "pending", 11},
                                    DreamStagingEntry{low, "a", "low", "", 0.2, "pending", 10}));
  EXPECT_THAT(*pending_dream_staging(store(), 0), IsEmpty());
}

TEST_F(DreamsTest, PromotionsAreListedNewestFirstWithAnOptionalTarget) {
  const auto first = record_dream_promotion(store(), "a", "s1", "d1", "note", 7, 0.8, "Deep", 20).value();
  const auto second = record_dream_promotion(store(), "a", "s2", "", "knowledge", std::nullopt, 0.5, "Deep·manual", 21)
                          .value();
  auto listed = list_dream_promotions(store(), 10);
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_THAT(*listed, ElementsAre(DreamPromotion{second, "a", "s2", "", "knowledge", std::nullopt, 0.5, "Deep·manual", 21},
                                   DreamPromotion{first, "a", "s1", "d1", "note", 7, 0.8, "Deep", 20}));
  EXPECT_THAT(*list_dream_promotions(store(), 1), ElementsAre(::testing::Field(&DreamPromotion::id, second)));
}

}  // namespace
}  // namespace zelt::memory_store
