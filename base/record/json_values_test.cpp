#include "base/record/json_values.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelt::record {
namespace {
using ::testing::ElementsAre;
using nlohmann::json;

TEST(CollectJsonStringsByKey, OnlyStringsUnderTheKeyOfObjectsCountTowardsTheLimit) {
  const struct {
    json values;
    const char* key;
    std::optional<std::size_t> limit;
    std::vector<std::string_view> expected;
  } cases[] = {
      {json::parse(R"([{"text":"a"},{"text":5},"x",{"other":"b"},{"text":"e"}])"), "text", std::nullopt, {"a", "e"}},
      {json::parse(R"([{"path":"p0"},{"op":"set"},{"path":"p2"},{"path":"p3"},{"path":"p4"},{"path":"p5"},
                       {"path":"p6"},{"path":"p7"},{"path":"p8"},{"path":"p9"}])"),
       "path", 6, {"p0", "p2", "p3", "p4", "p5", "p6"}},
      {json::array(), "id", std::nullopt, {}},
      {json::parse(R"([{"ID":"a"},{"id":null},{"id":"b"}])"), "id", 0, {}},
      {json::parse(R"({"id":"not a list"})"), "id", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values.dump());
    EXPECT_EQ(collect_json_strings_by_key(c.values, c.key, c.limit), c.expected);
  }
  // The views point into the values themselves.
  const json values = json::parse(R"([{"id":"m1"}])");
  EXPECT_EQ(collect_json_strings_by_key(values, "id").front().data(), values[0]["id"].get_ref<const std::string&>().data());
}

TEST(FilterJsonLinesByTask, KeepsTheLinesThatParseAndNameTheTask) {
  const std::string text = "{\"task_id\":\"t1\",\"n\":1}\r\n"
                           "not json\n"
                           "\n"
                           "{\"task_id\":\"t2\",\"n\":2}\n"
                           "{\"task_id\":1}\n"
                           "[\"t1\"]\n"
                           "{\"task_id\":\"t1\",\"n\":3}";
  const auto dumped = [](const std::vector<json>& values) {
    std::vector<std::string> out;
    for (const auto& v : values) out.push_back(v.dump());
    return out;
  };
  EXPECT_THAT(dumped(filter_json_lines_by_task(text, "t1")), ElementsAre(R"({"n":1,"task_id":"t1"})", R"({"n":3,"task_id":"t1"})"));
  EXPECT_TRUE(filter_json_lines_by_task(text, "1").empty());
  EXPECT_THAT(dumped(filter_json_lines_by_task(text, std::nullopt)),
              ElementsAre(R"({"n":1,"task_id":"t1"})", R"({"n":2,"task_id":"t2"})", R"({"task_id":1})", R"(["t1"])",
                          R"({"n":3,"task_id":"t1"})"));
  EXPECT_TRUE(filter_json_lines_by_task("", std::nullopt).empty());
}

}  // namespace
}  // namespace zelt::record
