// The repository map cache file read and written in its stored form.
#include "ai/evaluation/repo_map_cache.hpp"

#include <gtest/gtest.h>

#include "base/testing/record_reads.hpp"

namespace zelt::evaluation {
namespace {

TEST(RepoMapCache, ReadsItsFormsAndRefusesTheEdgeValues) {
  const RepoMapCache c =
      zelt::testing::read_both<RepoMapCache>(R"({"version":1,"generated_at_unix":5,"file_count":60,"rendered":"src/\n"})");
  EXPECT_EQ(c, (RepoMapCache{.version = 1, .generated_at_unix = 5, .file_count = 60, .rendered = "src/\n"}));
  EXPECT_EQ(zelt::testing::read_both<RepoMapCache>(R"([1,null,5,60,"src/\n"])"), c);
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"version":1,"generated_at_unix":5,"file_count":60})", "missing field `rendered`"},
      {R"({"generated_at_unix":5,"file_count":60,"rendered":""})", "missing field `version`"},
      {R"({"version":4294967296,"generated_at_unix":5,"file_count":60,"rendered":""})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"version":1,"generated_at_unix":5,"file_count":-1,"rendered":""})",
       "invalid value: integer `-1`, expected usize"},
      {R"({"version":1,"generated_at_unix":-5,"file_count":1,"rendered":""})", "invalid value: integer `-5`, expected u64"},
      {R"([1,null,5,60])", "invalid length 4, expected struct RepoMapCache with 5 elements"},
      {R"([1])", "invalid length 1, expected struct RepoMapCache with 5 elements"},
      {R"("map")", "invalid type: string \"map\", expected struct RepoMapCache"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.json);
    EXPECT_EQ(zelt::testing::text_error<RepoMapCache>(row.json), row.error);
    EXPECT_EQ(zelt::testing::value_error<RepoMapCache>(row.json), row.error);
  }
}

TEST(RepoMapCache, WrittenIndentedWithAllFiveKeys) {
  RepoMapCache c{.version = 1, .generated_at_unix = 1700000000, .file_count = 51, .rendered = "a.cpp"};
  EXPECT_EQ(repo_map_cache_text(c), R"({
  "version": 1,
  "head": null,
  "generated_at_unix": 1700000000,
  "file_count": 51,
  "rendered": "a.cpp"
})");
  c.head = "0123abcd";
  EXPECT_EQ(repo_map_cache_from_json(repo_map_cache_text(c)).value(), c);
}

}  // namespace
}  // namespace zelt::evaluation
