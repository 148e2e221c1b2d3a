#include "ai/skills/skill_audit.hpp"

#include <gtest/gtest.h>

#include "base/testing/enumeration_words.hpp"

namespace zelt::skills {
namespace {

TEST(SkillAuditRisk, ReadsExactlyItsStoredWordsInOrder) {
  zelt::testing::expect_enumeration_words<SkillAuditRisk>({"low", "medium", "high", "critical"});
}

}  // namespace
}  // namespace zelt::skills
