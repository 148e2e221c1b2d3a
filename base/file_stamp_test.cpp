#include "base/file_stamp.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::base {
namespace {

namespace fs = std::filesystem;

TEST(FileStamp, EveryKindOfWriteGivesAnotherStamp) {
  const testing::ScopedTempDir dir;
  const fs::path file = dir.path() / "f";
  EXPECT_FALSE(file_stamp(file).has_value());
  std::ofstream(file) << "abcd";
  const auto first = file_stamp(file);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->size, 4u);
  EXPECT_EQ(file_stamp(file), first) << "an untouched file keeps its stamp";

  // The same length and the old modification time put back: the change time still moves.
  const auto old_time = fs::last_write_time(file);
  std::fstream(file, std::ios::in | std::ios::out) << "wxyz";
  fs::last_write_time(file, old_time);
  const auto rewritten = file_stamp(file);
  ASSERT_TRUE(rewritten.has_value());
  EXPECT_EQ(rewritten->modified_ns, first->modified_ns);
  EXPECT_NE(rewritten, first);

  // Another file renamed over it: another inode.
  std::ofstream(dir.path() / "g") << "abcd";
  const auto other_inode = file_stamp(dir.path() / "g")->inode;
  fs::rename(dir.path() / "g", file);
  EXPECT_EQ(file_stamp(file)->inode, other_inode);
}

TEST(FileStamp, OnlyTimesClearlyBeforeTheReadSettle) {
  const std::int64_t second = 1'000'000'000;
  const std::int64_t read_at = 1'800'000'000 * second;
  const struct {
    std::int64_t modified, changed;
    bool settled;
  } cases[] = {
      {read_at - 10 * second, read_at - 10 * second, true},
      {read_at - 10 * second, read_at - second / 100, false},  // changed just before the read
      {read_at - second / 100, read_at - 10 * second, false},
      {read_at, read_at, false},
      {read_at + second, read_at + second, false},  // a clock set back since the write
  };
  for (const auto& c : cases)
    EXPECT_EQ(stamp_settled(FileStamp{.modified_ns = c.modified, .changed_ns = c.changed}, read_at), c.settled)
        << c.modified - read_at << " " << c.changed - read_at;
}

}  // namespace
}  // namespace zelt::base
