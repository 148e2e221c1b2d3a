#include "ai/ingress/typo_match.hpp"

#include <gtest/gtest.h>

namespace zelt::ingress {
namespace {

TEST(UniqueOneEditMatch, OneTypingErrorAndOnlyOneWord) {
  const struct {
    const char* input;
    std::vector<std::string> known;
    std::optional<std::string> expected;
  } cases[] = {
      {"hlep", {"help", "plan", "status"}, "help"},
      {"hel", {"help", "plan", "status"}, "help"},
      {"helps", {"help", "plan", "status"}, "help"},
      {"HELP", {"help", "plan", "status"}, std::nullopt},
      {"Hlep", {"help"}, "help"},
      {"stat", {"stat", "start"}, "start"},
      {"flan", {"plan", "clan"}, std::nullopt},
      {"hexq", {"help"}, std::nullopt},
      {"hpel", {"help"}, std::nullopt},
      {"hepl", {"help"}, "help"},
      {"xhelp", {"help"}, "help"},
      {"hexp", {"help"}, "help"},
      {"h", {"help"}, std::nullopt},
      {"", {"a"}, "a"},
      {"\u00c4", {"\u00e4"}, "\u00e4"},
      {"分之", {"分支"}, "分支"},
      {"a", {"abc"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(unique_one_edit_match(c.input, std::span<const std::string>(c.known)), c.expected);
  }
}

TEST(DifferingPositions, ListsAscendingPositions) {
  EXPECT_EQ(differing_positions(U"help", U"hxlq"), (std::vector<std::size_t>{1, 3}));
  EXPECT_TRUE(differing_positions(U"same", U"same").empty());
}

}  // namespace
}  // namespace zelt::ingress
