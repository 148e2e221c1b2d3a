#include "ai/self_evolution/candidate_edits.hpp"

#include <gtest/gtest.h>

namespace zelt::self_evolution {
namespace {

using nlohmann::json;

TEST(CandidateEdits, TheKeyTakesTheThreeStringMembers) {
  const struct {
    json edit;
    const char* key;
  } cases[] = {
      {{{"component", "config"}, {"target", "memory"}, {"field", "enabled"}}, "config:memory:enabled"},
      {{{"field", "a"}}, "::a"},
      {{{"field", 7}, {"component", "soul"}}, "soul::"},
      {{{"component", nullptr}, {"target", json::array()}}, "::"},
      {json("not an object"), "::"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edit.dump());
    EXPECT_EQ(evolution_edit_sort_key(c.edit), c.key);
  }
}

TEST(CandidateEdits, EditsSortInByteOrderOfTheirKeys) {
  std::vector<json> edits = {
      {{"field", "b"}},
      {{"component", "z"}},
      {{"field", "a"}},
      {{"field", 3}, {"note", "first of the empty keys"}},
      {{"component", "Z"}},
      {{"component", "é"}},
      {{"field", nullptr}, {"note", "second of the empty keys"}},
      {{"component", "z"}, {"target", "t"}},
  };
  sort_evolution_edits(edits);
  std::vector<std::string> keys;
  for (const auto& e : edits) keys.push_back(evolution_edit_sort_key(e));
  EXPECT_EQ(keys, (std::vector<std::string>{"::", "::", "::a", "::b", "Z::", "z::", "z:t:", "é::"}));
  EXPECT_EQ(edits[0]["note"], "first of the empty keys");
  EXPECT_EQ(edits[1]["note"], "second of the empty keys");
}

}  // namespace
}  // namespace zelt::self_evolution
