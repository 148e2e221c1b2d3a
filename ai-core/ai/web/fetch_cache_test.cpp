#include "ai/web/fetch_cache.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "base/paths.hpp"
#include "base/testing/record_reads.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::web {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FetchCache : public ::testing::Test {
 protected:
  base::WallClock at(std::chrono::seconds offset) const {
    const base::WallTime t = epoch_ + offset;
    return [t] { return t; };
  }
  std::size_t count(std::string_view extension) const {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder_.path())) n += e.path().extension() == extension ? 1 : 0;
    return n;
  }

  zelt::testing::ScopedTempDir folder_;
  zelt::testing::ScopedEnv env_{"ZELT_AI_FETCH_CACHE_DIR", folder_.path().string()};
  base::WallTime epoch_ = base::WallTime{} + std::chrono::seconds(1'700'000'000);
};

TEST_F(FetchCache, HitUpToTheMaximumAgeOnlyForTheSameUrl) {
  write_fetch_cache("https://example.com/a", "<p>body</p>", at(0s));
  const auto hit = read_fetch_cache("https://example.com/a", 600, at(600s));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->body, "<p>body</p>");
  EXPECT_EQ(hit->age_secs, 600u);
  EXPECT_FALSE(read_fetch_cache("https://example.com/a", 600, at(601s)));
  EXPECT_TRUE(fs::exists(fetch_cache_file_path("https://example.com/a")));  // a stale file stays
  EXPECT_FALSE(read_fetch_cache("https://example.com/b", 600, at(1s)));
  // A clock behind the record reads as age 0.
  EXPECT_EQ(read_fetch_cache("https://example.com/a", 600, at(-5s))->age_secs, 0u);

  // A record under another URL's name (a digest clash or an edited file) is a miss, as is junk.
  const fs::path clash = fetch_cache_file_path("https://example.com/c");
  std::ofstream(clash) << R"({"url":"https://example.com/other","fetched_at":1700000000,"body":"x"})";
  EXPECT_FALSE(read_fetch_cache("https://example.com/c", 600, at(0s)));
  std::ofstream(clash, std::ios::trunc) << "{not json";
  EXPECT_FALSE(read_fetch_cache("https://example.com/c", 600, at(0s)));
}

TEST_F(FetchCache, RecordIsCompactJsonNamedByTheUrlDigest) {
  write_fetch_cache("u", "b", at(0s));
  const fs::path file = folder_ / "0bfe935e70c321c7ca3afc75ce0d0ca2f98b5422e008bb31c00c6d7f1f1c0ad6.json";
  ASSERT_EQ(fetch_cache_file_path("u"), file);
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, R"({"url":"u","fetched_at":1700000000,"body":"b"})");
}

TEST_F(FetchCache, KeepsTheNewestFiveHundredRecordsAndLeavesOtherFiles) {
  // 500 earlier records, the first the oldest.
  const auto now = fs::file_time_type::clock::now();
  for (int k = 0; k < 500; ++k) {
    const fs::path file = fetch_cache_file_path("https://example.com/" + std::to_string(k));
    std::ofstream(file) << "{}";
    fs::last_write_time(file, now - std::chrono::hours(1) + std::chrono::seconds(k));
  }
  std::ofstream(folder_ / "notes.txt") << "keep me";
  fs::last_write_time(folder_ / "notes.txt", now - std::chrono::hours(100));

  write_fetch_cache("https://example.com/new", "fresh", at(0s));

  EXPECT_EQ(count(".json"), 500u);
  EXPECT_FALSE(fs::exists(fetch_cache_file_path("https://example.com/0")));
  EXPECT_TRUE(fs::exists(fetch_cache_file_path("https://example.com/1")));
  EXPECT_TRUE(fs::exists(fetch_cache_file_path("https://example.com/new")));
  EXPECT_TRUE(fs::exists(folder_ / "notes.txt"));
}

TEST(FetchCacheEntryRecord, AllThreeKeysAreRequiredAndTheTimeIsAWholeNumber) {
  const struct {
    const char* text;
    const char* error;  // empty: reads
  } cases[] = {
      {R"({"url":"u","fetched_at":1,"body":"b"})", ""},
      {R"(["u", 1, "b"])", ""},
      {R"({"url":"u","fetched_at":1.0,"body":"b"})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"url":"u","fetched_at":-1,"body":"b"})", "invalid value: integer `-1`, expected u64"},
      {R"({"url":"u","fetched_at":"1","body":"b"})", "invalid type: string \"1\", expected u64"},
      {R"({"url":"u","fetched_at":1})", "missing field `body`"},
      {R"(["u", 1])", "invalid length 2, expected struct FetchCacheEntry with 3 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(zelt::testing::text_error<FetchCacheEntry>(c.text), c.error);
  }
}

TEST(FetchCacheDir, EnvironmentOverridesTheDataDirectory) {
  {
    zelt::testing::ScopedEnv set("ZELT_AI_FETCH_CACHE_DIR", "/tmp/somewhere/cache");
    EXPECT_EQ(fetch_cache_dir(), fs::path("/tmp/somewhere/cache"));
  }
  zelt::testing::ScopedEnv unset("ZELT_AI_FETCH_CACHE_DIR", std::nullopt);
  EXPECT_EQ(fetch_cache_dir(), base::data_dir() / "fetch_cache");
}

TEST(FetchCacheHitNote, NamesTheAgeInItsLargestWholeUnit) {
  const struct {
    std::uint64_t age;
    const char* text;
  } cases[] = {{0, "0 秒前"},       {59, "59 秒前"},     {60, "1 分钟前"},   {3599, "59 分钟前"},
               {3600, "1 小时前"}, {86399, "23 小时前"}, {86400, "1 天前"}, {200000, "2 天前"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.age);
    EXPECT_EQ(fetch_cache_hit_note(c.age),
              std::string("缓存: 命中（抓取于 ") + c.text + "）；需要最新内容时用 cache: \"bypass\" 重新抓取");
  }
}

TEST(TruncatePageText, CutsAfterTwelveThousandCharacters) {
  std::string exact;
  for (int k = 0; k < 12000; ++k) exact += "字";
  EXPECT_EQ(truncate_page_text(exact), exact);
  EXPECT_EQ(truncate_page_text(exact + "尾"), exact + "\n（正文过长，已截断）");
}

}  // namespace
}  // namespace zelt::web
