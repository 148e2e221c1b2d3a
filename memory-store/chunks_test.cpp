#include "memory-store/chunks.hpp"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "memory-store/store_testing.hpp"

namespace zelt::memory_store {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A clock that moves on by `step` at each reading.
SearchClock stepping_clock(std::chrono::milliseconds step) {
  auto at = std::make_shared<std::chrono::steady_clock::time_point>();
  return [at, step] {
    const auto now = *at;
    *at += step;
    return now;
  };
}

class ChunksTest : public testing::StoreTest {
 protected:
  void chunk(std::string_view project, std::string_view path, std::int64_t line, std::string_view content) {
    auto done = upsert_chunk(store(), project, path, line, line + 9, content, 1, "h");
    ASSERT_TRUE(done) << done.error().message;
  }
  // Searches with a clock that makes every search 50 ms long; the one log line it writes.
  std::string search_mode(const std::string& project, std::string_view query, std::size_t k,
                          std::vector<SearchHit>* hits = nullptr) {
    logged();
    auto found = search_chunks(store(), project, query, k, stepping_clock(std::chrono::milliseconds(50)));
    EXPECT_TRUE(found) << found.error().message;
    if (hits && found) *hits = *found;
    auto lines = logged();
    return lines.size() == 1 ? lines[0] : fmt::format("{} lines", lines.size());
  }
  std::vector<std::string> fts_rows(std::string_view token) {
    return rows(fmt::format("SELECT rowid FROM chunks_fts WHERE chunks_fts MATCH '{}' ORDER BY rowid", token));
  }
};

TEST(BuildFtsMatchQuery, QuotesDistinctTokensOfTwoOrMoreCharacters) {
  EXPECT_EQ(build_fts_match_query("alpha beta alpha"), "\"alpha\" OR \"beta\"");
  EXPECT_EQ(build_fts_match_query("a b c ! ?"), std::nullopt);
  EXPECT_EQ(build_fts_match_query(""), std::nullopt);
  EXPECT_EQ(build_fts_match_query("x OR y NEAR(\"z\")"), "\"or\" OR \"near\"");
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += fmt::format("t{:02} ", i);
  const auto match = build_fts_match_query(forty);
  ASSERT_TRUE(match);
  EXPECT_EQ(std::count(match->begin(), match->end(), '"'), 64);
  EXPECT_THAT(*match, ::testing::StartsWith("\"t00\" OR \"t01\""));
  EXPECT_THAT(*match, ::testing::EndsWith("\"t31\""));
}

TEST_F(ChunksTest, UpsertReplacesTheTripleWithANewIdAndOneFullTextRow) {
  chunk("p", "a.cpp", 1, "first alpha");
  chunk("p", "a.cpp", 1, "second alpha");
  chunk("p", "a.cpp", 11, "other alpha");
  chunk("q", "a.cpp", 1, "elsewhere alpha");
  EXPECT_THAT(rows("SELECT id, project_id, line_start, content FROM chunks ORDER BY id"),
              ElementsAre("2|p|1|second alpha", "3|p|11|other alpha", "4|q|1|elsewhere alpha"));
  EXPECT_THAT(fts_rows("alpha"), ElementsAre("2", "3", "4"));
  EXPECT_THAT(fts_rows("first"), IsEmpty());
  EXPECT_THAT(fts_rows("second"), ElementsAre("2"));

  EXPECT_EQ(clear_project(store(), "none").value(), 0);
  EXPECT_EQ(clear_project(store(), "p").value(), 2);
  EXPECT_THAT(fts_rows("alpha"), ElementsAre("4"));
}

TEST_F(ChunksTest, ABatchIsStoredWholeOrNotAtAll) {
  EXPECT_EQ(upsert_chunks_batch(store(), {}).value(), 0u);
  std::vector<ChunkUpsert> batch = {
      {"p", "a", 1, 5, "one", 1, "h1"}, {"p", "b", 1, 5, "two", 1, "h2"}, {"p", "bad", 1, 5, "three", 1, "h3"}};
  exec("CREATE TEMP TRIGGER refuse_bad BEFORE INSERT ON chunks WHEN NEW.path = 'bad' BEGIN SELECT RAISE(ABORT, "
       "'refused'); END");
  chunk("p", "a", 1, "kept before");
  auto refused = upsert_chunks_batch(store(), batch);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "refused");
  EXPECT_THAT(rows("SELECT path, content FROM chunks"), ElementsAre("a|kept before"));
  EXPECT_THAT(fts_rows("kept"), ElementsAre("1"));

  batch[2].path = "c";
  batch.push_back({"p", "a", 1, 9, "one again", 2, "h4"});
  EXPECT_EQ(upsert_chunks_batch(store(), batch).value(), 4u);
  EXPECT_THAT(rows("SELECT path, line_end, content, mtime, content_hash FROM chunks ORDER BY id"),
              ElementsAre("b|5|two|1|h2", "c|5|three|1|h3", "a|9|one again|2|h4"));
  EXPECT_THAT(fts_rows("one"), ElementsAre(rows("SELECT id FROM chunks WHERE path = 'a'")[0]));
  EXPECT_THAT(fts_rows("kept"), IsEmpty());
}

TEST_F(ChunksTest, SearchNeedsAProjectAndAWantedHit) {
  chunk("p", "a", 1, "alpha beta");
  for (const std::optional<std::string>& project :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>(" \t")}) {
    auto found = search_chunks(store(), project, "alpha", 5, stepping_clock(std::chrono::milliseconds(80)));
    ASSERT_TRUE(found);
    EXPECT_THAT(*found, IsEmpty());
  }
  EXPECT_THAT(logged(), IsEmpty());
  std::vector<SearchHit> hits;
  EXPECT_EQ(search_mode("p", "alpha", 0, &hits), "INFO memory.search project=p mode=fts scanned=1 returned=0 elapsed_ms=50");
  EXPECT_THAT(hits, IsEmpty());
}

TEST_F(ChunksTest, KeywordCandidatesOrAFullScanOfTheProject) {
  chunk("p", "a", 1, "alpha beta gamma");
  chunk("p", "b", 1, "alpha delta");
  chunk("p", "c", 1, "epsilon zeta");
  chunk("q", "d", 1, "alpha alpha alpha");

  std::vector<SearchHit> hits;
  EXPECT_EQ(search_mode("p", "a ! b", 5, &hits),
            "INFO memory.search project=p mode=full scanned=3 returned=3 elapsed_ms=50");
  for (const SearchHit& hit : hits) {
    EXPECT_EQ(hit.keyword_rank, std::nullopt);
    EXPECT_EQ(hit.score, hit.semantic_score);
  }

  EXPECT_EQ(search_mode("p", "alpha", 2, &hits),
            "INFO memory.search project=p mode=fts scanned=2 returned=2 elapsed_ms=50");
  std::vector<std::string> paths;
  for (const SearchHit& hit : hits) paths.push_back(hit.path);
  EXPECT_THAT(paths, ::testing::UnorderedElementsAre("a", "b"));

  // Two keyword candidates for three wanted hits: the whole project is scored, and the ranks of
  // the full-text rows are still attached.
  EXPECT_EQ(search_mode("p", "alpha", 3, &hits),
            "INFO memory.search project=p mode=full scanned=3 returned=3 elapsed_ms=50");
  for (const SearchHit& hit : hits) {
    SCOPED_TRACE(hit.path);
    EXPECT_NE(hit.path, "d");
    EXPECT_EQ(hit.keyword_rank.has_value(), hit.path != "c");
  }

  // A quote in the query stays inside its FTS5 string.
  EXPECT_EQ(search_mode("p", "say \"alpha\" NEAR(x", 1, &hits),
            "INFO memory.search project=p mode=fts scanned=2 returned=1 elapsed_ms=50");
  EXPECT_EQ(search_mode("q", "alpha", 1, &hits),
            "INFO memory.search project=q mode=fts scanned=1 returned=1 elapsed_ms=50");
  EXPECT_EQ(hits[0].path, "d");
}

TEST_F(ChunksTest, FusionPutsTheBestHitAtOneAndTheRestBelow) {
  chunk("p", "exact", 1, "release notes for friday");
  chunk("p", "near", 1, "release planning");
  chunk("p", "far", 1, "notes");
  for (int i = 0; i < 3; ++i) chunk("p", fmt::format("noise{}", i), 1, fmt::format("unrelated text {}", i));
  std::vector<SearchHit> hits;
  search_mode("p", "release notes friday", 6, &hits);
  ASSERT_EQ(hits.size(), 6u);
  EXPECT_EQ(hits[0].path, "exact");
  EXPECT_EQ(hits[0].keyword_rank, 1u);
  const float below_one = std::nextafter(1.0f, 0.0f);
  EXPECT_TRUE(hits[0].score == 1.0f || hits[0].score == below_one) << hits[0].score;
  for (std::size_t i = 1; i < hits.size(); ++i) {
    SCOPED_TRACE(hits[i].path);
    EXPECT_GT(hits[i].score, 0.0f);
    EXPECT_LE(hits[i].score, hits[i - 1].score);
  }
  // Position 1 with rank 1 is 2/61 narrowed to a float, then divided by 2/61.
  EXPECT_EQ(hits[0].score, below_one);
}

TEST_F(ChunksTest, OnlySearchesOfFiftyMillisecondsOrMoreAreLogged) {
  chunk("p", "a", 1, "alpha");
  for (const int ms : {0, 49}) {
    auto found = search_chunks(store(), std::string("p"), "alpha", 1, stepping_clock(std::chrono::milliseconds(ms)));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), 1u);
  }
  EXPECT_THAT(logged(), IsEmpty());
  ASSERT_TRUE(search_chunks(store(), std::string("p"), "alpha", 1, stepping_clock(std::chrono::milliseconds(50))));
  EXPECT_THAT(logged(), ElementsAre("INFO memory.search project=p mode=fts scanned=1 returned=1 elapsed_ms=50"));
}

TEST(PathKeyString, KeepsValidTextAndReplacesIllFormedBytes) {
  EXPECT_EQ(path_key_string("/work/项目"), "/work/项目");
  EXPECT_EQ(path_key_string(std::filesystem::path(std::string("/a\xff" "b"))), "/a\xef\xbf\xbd" "b");
}

}  // namespace
}  // namespace zelt::memory_store
