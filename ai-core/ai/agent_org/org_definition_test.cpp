// The organisation kind against its stored words.
#include "ai/agent_org/org_definition.hpp"

#include <gtest/gtest.h>

#include "base/testing/enumeration_words.hpp"

namespace zelt::agent_org {
namespace {

TEST(OrgKind, ReadsExactlyItsStoredWordsInOrder) { zelt::testing::expect_enumeration_words<OrgKind>({"team", "program"}); }

}  // namespace
}  // namespace zelt::agent_org
