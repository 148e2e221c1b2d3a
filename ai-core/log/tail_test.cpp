#include "log/tail.hpp"

#include <gtest/gtest.h>

#include "base/testing/scoped_temp_dir.hpp"
#include "log/test_support.hpp"

namespace zelt::log {
namespace {

using Lines = std::vector<std::string>;

TEST(TailLinesTest, GivesTheLastLinesInFileOrder) {
  const struct {
    const char* name;
    std::string bytes;
    std::size_t n;
    Lines expected;
  } cases[] = {
      {"CR LF endings", "a\r\nb\r\nc\r\nd\r\n", 3, {"b", "c", "d"}},
      {"last line without line feed", "a\nb\nc", 2, {"b", "c"}},
      {"lone CR stays", "a\rb\nc\r", 5, {"a\rb", "c\r"}},
      {"blank lines count", "a\n\n\nb\n", 3, {"", "", "b"}},
      {"fewer lines than asked", "only\n", 10, {"only"}},
      {"zero lines asked", "a\nb\n", 0, {}},
      {"empty file", "", 3, {}},
      {"not UTF-8", "good\n\xff\xfe\n", 3, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zelt::testing::ScopedTempDir dir;
    testing::write_file(dir / "f.log", c.bytes);
    EXPECT_EQ(tail_lines(dir / "f.log", c.n), c.expected);
  }
  zelt::testing::ScopedTempDir dir;
  EXPECT_EQ(tail_lines(dir / "missing.log", 3), Lines{});
  EXPECT_EQ(tail_lines(dir.path(), 3), Lines{});  // a folder
}

}  // namespace
}  // namespace zelt::log
