#include "ai/tool_catalog/registry/change_preview.hpp"

#include <gtest/gtest.h>

#include "base/atomic_write.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::tools {
namespace {

TEST(ChangePreview, LineDiff) {
  const struct {
    const char* old_text;
    const char* new_text;
    const char* diff;
  } cases[] = {
      {"a\nb\nc\n", "a\nB\nc\n", " a\n-b\n+B\n c\n"},
      {"", "x\ny", "+x\n+y\n"},
      {"x\n", "", "-x\n"},
      {"a\nb", "a\nb\nc", " a\n b\n+c\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.old_text);
    EXPECT_EQ(line_diff(c.old_text, c.new_text), c.diff);
  }
}

TEST(ChangePreview, EditAndWritePreviews) {
  zelt::testing::ScopedTempDir dir;
  const auto file = dir.path() / "a.txt";
  const auto edit = build_edit_change_preview("write_file", file, "one\n", "two\n", 1);
  EXPECT_EQ(edit.tool, "write_file");
  EXPECT_EQ(edit.path, file.string());
  EXPECT_EQ(edit.diff, "-one\n+two\n");
  EXPECT_EQ(edit.occurrences, 1u);
  EXPECT_EQ(edit.id, "chg-" + std::to_string(edit.created_at_ms));

  // The write preview reads the file itself: empty when it is missing or not text.
  EXPECT_EQ(build_write_change_preview("write_file", file, "new\n").old_text, "");
  ASSERT_TRUE(base::atomic_write_str(file, "old\n"));
  const auto write = build_write_change_preview("write_file", file, "new\n");
  EXPECT_EQ(write.old_text, "old\n");
  EXPECT_EQ(write.new_text, "new\n");
  EXPECT_EQ(write.occurrences, std::nullopt);
  ASSERT_TRUE(base::atomic_write_str(file, "\xff\xfe"));
  EXPECT_EQ(build_write_change_preview("write_file", file, "new\n").old_text, "");
}

}  // namespace
}  // namespace zelt::tools
