#include "ai/tasks/dag_join_state.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zelt::tasks {
namespace {

TEST(DagJoinState, ReadingRules) {
  using Sets = std::map<std::string, std::set<std::string>>;
  const struct {
    std::string text;
    Sets want;
  } cases[] = {
      {"{}", {}},
      {"[]", {}},
      {"[{}]", {}},
      {R"({"satisfied":{"t1":["a","a","b"]}})", {{"t1", {"a", "b"}}}},
      // A task id given twice keeps its later set.
      {R"({"satisfied":{"t1":["a"],"t1":["b"]}})", {{"t1", {"b"}}}},
      {R"({"satisfied":{"t1":[],"t2":["x"]},"other":1})", {{"t1", {}}, {"t2", {"x"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = dag_join_state_from_json(c.text);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->satisfied, c.want);
  }
  const struct {
    std::string text;
    std::string message;
  } refusals[] = {
      {R"({"satisfied":null})", "invalid type: null, expected a map at line 1 column 17"},
      {R"({"satisfied":{"t1":"a"}})", "invalid type: string \"a\", expected a sequence at line 1 column 22"},
      {R"({"satisfied":{"t1":[null]}})", "invalid type: null, expected a string at line 1 column 24"},
      {R"({"satisfied":{},"satisfied":{}})", "duplicate field `satisfied` at line 1 column 27"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.text);
    const auto read = dag_join_state_from_json(c.text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, c.message);
  }
}

TEST(DagJoinState, WrittenCompactAndReadBackWhateverTheOrder) {
  EXPECT_EQ(dag_join_state_to_json(DagJoinState{}), R"({"satisfied":{}})");
  const auto one = dag_join_state_from_json(R"({"satisfied":{"t2":["b","a"],"t1":[]}})");
  const auto two = dag_join_state_from_json(R"({ "satisfied" : { "t1" : [ ], "t2" : [ "a", "b", "a" ] } })");
  ASSERT_TRUE(one && two);
  EXPECT_EQ(*one, *two);
  const std::string text = dag_join_state_to_json(*one);
  EXPECT_EQ(text, R"({"satisfied":{"t1":[],"t2":["a","b"]}})");
  EXPECT_EQ(*dag_join_state_from_json(text), *one);
}

}  // namespace
}  // namespace zelt::tasks
