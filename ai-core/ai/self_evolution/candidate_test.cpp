// The self-evolution enumerations against their stored words.
#include "ai/self_evolution/candidate.hpp"

#include <gtest/gtest.h>

#include "ai/self_evolution/deviation.hpp"
#include "base/testing/enumeration_words.hpp"

namespace zelt::self_evolution {
namespace {

using zelt::testing::expect_enumeration_words;

TEST(SelfEvolutionEnumerations, EachReadsExactlyItsStoredWordsInOrder) {
  expect_enumeration_words<CandidateKind>({"config", "soul", "reset_soul", "multi_edit"});
  expect_enumeration_words<CandidateStatus>({"candidate", "promoted", "rejected", "rolled_back"});
  expect_enumeration_words<DeviationSource>({"eval", "interactive"});
}

}  // namespace
}  // namespace zelt::self_evolution
