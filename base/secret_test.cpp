#include "base/secret.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace zelt::base {
namespace {

TEST(Secret, EveryFormattedFormIsTheMask) {
  const Secret token("ghp_abcdef");
  std::ostringstream streamed;
  streamed << token;
  EXPECT_EQ(streamed.str(), "***");
  EXPECT_EQ(fmt::format("token={} [{:>5}]", token, token), "token=*** [  ***]");
  EXPECT_EQ(::testing::PrintToString(token), "***");
  EXPECT_EQ(token.reveal(), "ghp_abcdef");
  EXPECT_TRUE(Secret().empty());
}

}  // namespace
}  // namespace zelt::base
