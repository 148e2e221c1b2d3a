#include "memory-store/chunks.hpp"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "memory-store/store_testing.hpp"

namespace zelt::memory_store {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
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

// A fixed project of 400 chunks (words of a small vocabulary, repeated texts that score alike,
// chunks without a token, a second project in between, replaced rows) and the ranked ids its
// searches gave before the vectors were kept in memory: every search mode, with and without the
// keyword fusion, before and after further writes, must give them still.
class ChunkRankingTest : public ChunksTest {
 protected:
  void SetUp() override {
    ChunksTest::SetUp();
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) & 0x7fff;
    };
    std::vector<ChunkUpsert> batch;
    for (int i = 0; i < 400; ++i) {
      std::string text;
      if (i % 37 == 5) {
        text = "! ?";  // no token: a zero vector
      } else if (i % 10 == 3) {
        text = "w03 w07 w11 w03";  // the same text in many files
      } else {
        for (int w = 0; w < 6; ++w) text += fmt::format("{}w{:02}", w ? " " : "", next() % 40);
      }
      if (i % 50 == 7) text += " rareword";
      // Paths run against the ids, so an order by path is not the order of the ids.
      batch.push_back({i % 9 == 4 ? "q" : "p", fmt::format("src/f{:03}.cpp", 400 - i), 1, 9, text, 1, "h"});
    }
    ASSERT_TRUE(upsert_chunks_batch(store(), batch));
    for (int i = 0; i < 5; ++i) chunk("p", fmt::format("src/f{:03}.cpp", 390 - 2 * i), 1, fmt::format("w{:02} w20 w21", i));
  }

  std::string ranked(std::string_view query, std::size_t k) {
    auto found = search_chunks(store(), std::string("p"), query, k);
    EXPECT_TRUE(found) << found.error().message;
    std::string ids;
    if (!found) return ids;
    for (const SearchHit& hit : *found) {
      ids += fmt::format("{}{}", ids.empty() ? "" : " ", hit.id);
      if (hit.keyword_rank) ids += fmt::format("/{}", *hit.keyword_rank);
      // The cosine of the stored vectors, computed the one way it always was.
      auto blob = store().writer.prepare("SELECT embedding FROM chunks WHERE id = ?1");
      EXPECT_TRUE(blob);
      if (!blob) continue;
      (void)blob->bind(1, hit.id);
      EXPECT_TRUE(blob->step().value_or(false));
      const Embedding query_vector = embed_query(store().embedder, query).value();
      EXPECT_EQ(hit.semantic_score, cosine_similarity(query_vector, blob_to_embedding(blob->blob(0)))) << hit.id;
    }
    return ids;
  }

  // Every query of the table, one line each.
  std::vector<std::string> rankings() {
    const struct {
      const char* query;
      std::size_t k;
    } queries[] = {
        {"w03 w07", 5},       {"w03 w07", 12},   {"w20 w21 w01", 8}, {"w33", 3},
        {"a b c", 10},        {"w x", 25},       {"! ?", 6},         {"rareword w05", 10},
        {"absentword", 7},    {"w12 w13 w14", 40}, {"rareword", 10},   {"rareword zz", 30},
        {"w03", 0},
    };
    std::vector<std::string> lines;
    for (const auto& q : queries) lines.push_back(fmt::format("{} k={}: {}", q.query, q.k, ranked(q.query, q.k)));
    return lines;
  }
};

TEST_F(ChunkRankingTest, SearchesRankTheFixtureAsBefore) {
  const std::vector<std::string> before = {
      "w03 w07 k=5: 4/1 24/3 34/4 44/5 54/6",
      "w03 w07 k=12: 4/1 24/3 34/4 44/5 54/6 64/7 74/8 84/9 94/10 114/12 124/13 134/14",
      "w20 w21 w01 k=8: 402/1 178/2 401/4 403/5 404/6 405/7 20/8 382/12",
      "w33 k=3: 355/4 189/1 195/2",
      "a b c k=10: 400 399 398 397 396 395 394 393 391 390",
      "w x k=25: 400 399 398 397 396 395 394 393 391 390 389 388 387 386 385 384 382 381 380 379 "
          "378 377 376 375 373",
      "! ? k=6: 400 399 398 397 396 395",
      "rareword w05 k=10: 58/2 52/9 90/10 373/11 109/19 51/13 53/14 137/25 76/15 115/20",
      "absentword k=7: 400 399 398 397 396 395 394",
      "w12 w13 w14 k=40: 342/1 211/2 292/4 76/11 235/8 138/7 111/14 298/9 282/12 136/6 222/16 "
          "370/13 399/18 195/15 72/24 263/17 91/25 225/20 73/19 123/27 299/21 323/46 47/23 52/91 119/26 "
          "381/52 51/90 49/30 96/94 133/34 151/99 92/33 109/66 186/102 143/35 137/69 169/36 153/71 "
          "181/37 21/56",
      "rareword k=10: 8/1 58/2 108/3 208/5 358/8 308/7 258/6 400 399 398",
      "rareword zz k=30: 8/1 58/2 108/3 208/5 358/8 308/7 258/6 400 399 398 397 396 395 394 393 391 "
          "390 389 388 387 386 385 384 382 381 380 379 378 377 376",
      "w03 k=0: ",
  };
  EXPECT_THAT(rankings(), ElementsAreArray(before));

  // Writes of this store between searches: replaced rows, new ones, a cleared project.
  std::vector<ChunkUpsert> batch;
  for (int i = 0; i < 30; ++i)
    batch.push_back({"p", fmt::format("src/f{:03}.cpp", 100 + 7 * i), 1, 9, fmt::format("w{:02} w03 rareword", i), 2, "h"});
  batch.push_back({"p", "src/new.cpp", 1, 9, "w07 w11", 2, "h"});
  batch.push_back({"q", "src/other.cpp", 1, 9, "w03 w07 w11", 2, "h"});
  ASSERT_TRUE(upsert_chunks_batch(store(), batch));
  ASSERT_TRUE(clear_project(store(), "q"));
  const std::vector<std::string> after_writes = {
      "w03 w07 k=5: 4/1 24/2 34/3 44/4 54/5",
      "w03 w07 k=12: 4/1 24/2 34/3 44/4 54/5 64/6 74/7 84/8 94/9 114/10 124/11 134/12",
      "w20 w21 w01 k=8: 402/1 178/2 401/3 403/4 404/5 405/6 20/7 382/10",
      "w33 k=3: 355/3 195/1 276/2",
      "a b c k=10: 400 399 398 397 396 395 394 393 391 390",
      "w x k=25: 400 399 398 397 396 395 394 393 391 390 389 388 387 386 385 384 382 381 380 379 "
          "378 377 376 375 373",
      "! ? k=6: 400 399 398 397 396 395",
      "rareword w05 k=10: 411/1 406/2 420/15 407/3 408/4 410/6 412/7 413/8 414/9 415/10",
      "absentword k=7: 400 399 398 397 396 395 394",
      "w12 w13 w14 k=40: 342/1 211/2 292/3 76/8 235/6 138/5 111/11 298/7 282/9 136/4 222/13 370/10 "
          "399/15 195/12 72/21 263/14 91/22 225/18 123/23 73/17 299/19 419/16 323/39 47/20 52/78 381/45 "
          "418/25 51/77 420/24 96/81 49/27 151/85 109/56 92/29 186/88 143/30 137/59 169/31 153/61 "
          "181/32",
      "rareword k=10: 406/1 407/2 408/3 410/5 411/6 412/7 413/8 414/9 415/10 416/11",
      "rareword zz k=30: 406/1 407/2 408/3 410/5 411/6 412/7 413/8 414/9 415/10 416/11 417/12 "
          "418/13 419/14 420/15 409/4 421/16 422/17 423/18 424/19 425/20 426/21 427/22 428/23 429/24 "
          "430/25 431/26 432/27 433/28 434/29 435/30",
      "w03 k=0: ",
  };
  EXPECT_THAT(rankings(), ElementsAreArray(after_writes));

  // Writes of another connection to the same file.
  {
    auto other = open_memory_store(HashedEmbedder{});
    ASSERT_TRUE(other) << other.error().message;
    ASSERT_TRUE(upsert_chunk(*other, "p", "src/f200.cpp", 1, 9, "w03 w07 w07 rareword", 3, "h"));
    ASSERT_TRUE(upsert_chunk(*other, "p", "src/zz.cpp", 5, 9, "w33 w12", 3, "h"));
  }
  const std::vector<std::string> after_other_writes = {
      "w03 w07 k=5: 4/2 24/3 34/4 44/5 54/6",
      "w03 w07 k=12: 4/2 24/3 34/4 44/5 54/6 64/7 74/8 84/9 94/10 114/11 124/12 134/13",
      "w20 w21 w01 k=8: 402/1 178/2 401/3 403/4 404/5 405/6 20/7 382/10",
      "w33 k=3: 355/4 195/2 276/3",
      "a b c k=10: 400 399 398 397 396 395 394 393 391 390",
      "w x k=25: 400 399 398 397 396 395 394 393 391 390 389 388 387 386 385 384 382 381 380 379 "
          "378 377 376 375 373",
      "! ? k=6: 400 399 398 397 396 395",
      "rareword w05 k=10: 411/1 52/2 90/3 373/4 406/5 420/18 407/6 408/7 410/9 412/10",
      "absentword k=7: 400 399 398 397 396 395 394",
      "w12 w13 w14 k=40: 342/1 211/2 292/3 76/8 235/6 138/5 111/11 298/7 282/9 136/4 222/13 370/10 "
          "399/15 195/12 263/14 72/22 91/23 225/18 123/24 73/17 299/19 439/20 419/16 323/40 52/80 47/21 "
          "381/46 51/79 418/26 420/25 96/83 49/28 151/87 109/57 186/90 92/30 137/60 143/31 153/62 "
          "169/32",
      "rareword k=10: 406/1 407/2 408/3 410/5 411/6 412/7 413/8 414/9 415/10 416/11",
      "rareword zz k=30: 406/1 407/2 408/3 410/5 411/6 412/7 413/8 414/9 415/10 416/11 417/12 "
          "418/13 419/14 420/15 409/4 421/16 422/17 423/18 424/19 425/20 426/21 427/22 428/23 429/24 "
          "430/25 431/26 432/27 433/28 434/29 435/30",
      "w03 k=0: ",
  };
  EXPECT_THAT(rankings(), ElementsAreArray(after_other_writes));
}

TEST(PathKeyString, KeepsValidTextAndReplacesIllFormedBytes) {
  EXPECT_EQ(path_key_string("/work/项目"), "/work/项目");
  EXPECT_EQ(path_key_string(std::filesystem::path(std::string("/a\xff" "b"))), "/a\xef\xbf\xbd" "b");
}

}  // namespace
}  // namespace zelt::memory_store
