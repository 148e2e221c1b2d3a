#include "ai/ingress/numbered_correction.hpp"

#include <gtest/gtest.h>

namespace zelt::ingress {
namespace {

TEST(NumberedCorrection, NumbersARewritesSlotChangeForTheInboxEntry) {
  const std::string previous = "把报告发给张三，抄送李四";
  const auto rewrite = apply_correction(previous, "王五", score_correction(previous, "王五", 2000, true));
  ASSERT_TRUE(rewrite.slot_change);
  EXPECT_EQ(numbered_correction(*rewrite.slot_change, 3), (inbox::CorrectionSlot{"recipient", "张三", "王五", 3, true}));

  const CorrectionSlotChange unapplied{"whole", std::nullopt, "", false};
  EXPECT_EQ(numbered_correction(unapplied, 0), (inbox::CorrectionSlot{"whole", std::nullopt, "", 0, false}));
}

}  // namespace
}  // namespace zelt::ingress
