#include "memory-store/spills.hpp"

#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/hash.hpp"
#include "memory-store/store_testing.hpp"

namespace zelt::memory_store {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::int64_t kNow = 1'800'000'000;

class SpillsTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    redactor_.set([](std::string_view text) {
      std::string out(text);
      for (std::size_t at = out.find("sk-secret"); at != std::string::npos; at = out.find("sk-secret"))
        out.replace(at, 9, "[REDACTED]");
      return out;
    });
  }
  std::int64_t spill(std::string_view content, std::optional<FileStamp> stamp = std::nullopt,
                     std::string_view tool = "read", std::string_view agent = "a") {
    auto id = add_spill_with_file(store(), agent, tool, "summary", content, stamp, kNow, redactor_);
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or(0);
  }
  MemoryRedactorSlot redactor_;
};

TEST(MemoryRedactorSlot, TheFirstRedactorStaysInstalled) {
  MemoryRedactorSlot slot;
  EXPECT_EQ(slot.get(), nullptr);
  slot.set([](std::string_view) { return std::string("first"); });
  slot.set([](std::string_view) { return std::string("second"); });
  ASSERT_NE(slot.get(), nullptr);
  EXPECT_EQ((*slot.get())("x"), "first");
}

TEST_F(SpillsTest, WithoutARedactorNothingIsWritten) {
  MemoryRedactorSlot empty;
  auto refused = add_spill(store(), "a", "read", "s", "content", kNow, empty);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "记忆存储脱敏器未安装：拒绝明文落盘");
  EXPECT_THAT(rows("SELECT COUNT(*) FROM spills"), ElementsAre("0"));
}

TEST_F(SpillsTest, ContentIsStoredAndHashedRedactedAndDeduplicatedPerAgentAndTool) {
  const auto id = spill("key sk-secret here");
  EXPECT_THAT(rows("SELECT agent_id, tool_name, content, created_at, content_hash FROM spills"),
              ElementsAre("a|read|key [REDACTED] here|1800000000|" + base::sha256_hex("key [REDACTED] here")));
  EXPECT_EQ(base::sha256_hex("x").size(), 8u);
  EXPECT_EQ(spill("key sk-secret here"), id);
  EXPECT_EQ(spill("key [REDACTED] here"), id);
  EXPECT_NE(spill("key sk-secret here", std::nullopt, "grep"), id);
  EXPECT_NE(spill("key sk-secret here", std::nullopt, "read", "b"), id);
  EXPECT_THAT(rows("SELECT COUNT(*) FROM spills"), ElementsAre("3"));
  EXPECT_EQ(fetch_spill_by_hash(store(), base::sha256_hex("key [REDACTED] here")), "key [REDACTED] here");
  EXPECT_EQ(fetch_spill_by_hash(store(), "00000000"), std::nullopt);
}

TEST_F(SpillsTest, AHashCollisionWithOtherContentGetsItsOwnRow) {
  const auto id = spill("original");
  // An earlier row under the same 32-bit hash whose text differs is not reused.
  exec(fmt::format("UPDATE spills SET content_hash = '{}' WHERE id = {}", base::sha256_hex("colliding"), id));
  const auto other = spill("colliding");
  EXPECT_NE(other, id);
  EXPECT_EQ(fetch_spill(store(), other).value().content, "colliding");
  EXPECT_EQ(spill("colliding"), other);
}

TEST_F(SpillsTest, StampColumnsFollowTheStamp) {
  struct Case {
    std::optional<FileStamp> stamp;
    std::string stored;
  };
  const std::int64_t late = 17 * 100'000'000'000'000'000LL + 123456789;
  const Case cases[] = {
      {std::nullopt, "NULL|NULL|NULL|NULL"},
      {FileStamp{"", 5'000'000'000, 3}, "NULL|5|5000000000|3"},
      {FileStamp{"/f", 999'999'999, 4}, "/f|NULL|999999999|4"},
      {FileStamp{"/f", 1'000'000'000, 4}, "/f|1|1000000000|4"},
      {FileStamp{"/g", late, 5}, "/g|1700000000|1700000000123456789|5"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    const auto id = spill(fmt::format("content {}", n++), c.stamp);
    EXPECT_THAT(rows(fmt::format("SELECT file_path, file_mtime, file_mtime_ns, file_len FROM spills WHERE id = {}", id)),
                ElementsAre(c.stored));
    auto fetched = fetch_spill(store(), id);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->stamp, c.stamp && !c.stamp->path.empty() ? c.stamp : std::nullopt);
  }
  auto missing = fetch_spill(store(), 999);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Query returned no rows");
}

TEST_F(SpillsTest, FileLookupsMatchTheExactStampAndInvalidationDropsEveryAgentsSpills) {
  const FileStamp stamp{"/src/a.txt", 1'700'000'000'000'000'000, 42};
  spill("old", stamp);
  const auto newer = spill("new", stamp, "read", "b");
  spill("elsewhere", FileStamp{"/src/b.txt", stamp.mtime_ns, 42});
  EXPECT_EQ(find_file_spill(store(), "/src/a.txt", stamp.mtime_ns, 42), (FileSpill{newer, "new"}));
  EXPECT_EQ(find_file_spill(store(), "/src/a.txt", stamp.mtime_ns + 1, 42), std::nullopt);
  EXPECT_EQ(find_file_spill(store(), "/src/a.txt", stamp.mtime_ns, 43), std::nullopt);
  EXPECT_EQ(find_file_spill(store(), std::string("/src/\xff"), stamp.mtime_ns, 42), std::nullopt);
  EXPECT_EQ(invalidate_file_spills(store(), std::string("/src/\xff")), 0);
  EXPECT_EQ(invalidate_file_spills(store(), "/src/a.txt"), 2);
  EXPECT_EQ(invalidate_file_spills(store(), "/src/a.txt"), 0);
  EXPECT_THAT(rows("SELECT content FROM spills"), ElementsAre("elsewhere"));
}

TEST_F(SpillsTest, RecentSpilledFilesListEachPathOnceWithItsNewestSpill) {
  exec("INSERT INTO spills (id, agent_id, tool_name, summary, content, created_at, file_path, file_mtime, "
       "file_mtime_ns, file_len) VALUES "
       "(1, 'a', 't', 's', 'c1', 1, '/x', NULL, 11, 1), "
       "(2, 'a', 't', 's', 'c2', 1, '/x', NULL, 22, 2), "
       "(3, 'a', 't', 's', 'c3', 1, '/y', 1700000000, NULL, NULL), "
       "(4, 'a', 't', 's', 'c4', 1, '/z', 9223372036854775807, NULL, 4), "
       "(5, 'a', 't', 's', 'c5', 1, '/x', NULL, 55, 5), "
       "(6, 'a', 't', 's', 'c6', 1, '', 1, 1, 1), "
       "(7, 'a', 't', 's', 'c7', 1, NULL, 1, 1, 1), "
       "(8, 'b', 't', 's', 'c8', 1, '/w', NULL, NULL, NULL), "
       "(9, 'a', 't', 's', 'c9', 1, '/v', NULL, NULL, NULL)");
  auto files = recent_spilled_files(store(), "a", 10);
  ASSERT_TRUE(files) << files.error().message;
  const std::int64_t big = std::numeric_limits<std::int64_t>::max();
  EXPECT_THAT(*files, ElementsAre(Row{"/v", std::nullopt, std::nullopt, 9}, Row{"/x", 55, 5, 5},
                                  Row{"/z", big, 4, 4}, Row{"/y", 1'700'000'000'000'000'000, std::nullopt, 3}));
  // The limit counts spills before the paths are merged.
  EXPECT_THAT(*recent_spilled_files(store(), "a", 3), ElementsAre(Row{"/v", std::nullopt, std::nullopt, 9},
                                                                   Row{"/x", 55, 5, 5}, Row{"/z", big, 4, 4}));
  EXPECT_THAT(*recent_spilled_files(store(), "a", 0), IsEmpty());
}

TEST(FileStampOf, NanosecondsSinceTheEpochOrNone) {
  using namespace std::chrono;
  const auto at = file_clock::from_sys(sys_time<nanoseconds>(nanoseconds(1'700'000'000'123'456'789)));
  EXPECT_EQ(file_stamp("/a", at, 7), (FileStamp{"/a", 1'700'000'000'123'456'789, 7}));
  EXPECT_EQ(file_stamp(std::string("/\xff"), at, 7)->path, "/\xef\xbf\xbd");
  const auto before = file_clock::from_sys(sys_time<nanoseconds>(nanoseconds(-1)));
  EXPECT_EQ(file_stamp("/a", before, 7), std::nullopt);
}

}  // namespace
}  // namespace zelt::memory_store
