#include "base/lexical_path.hpp"

#include <gtest/gtest.h>

namespace zelt::base {
namespace {

// One row per path: the Drop result, and the Fail result ("<none>" when it refuses).
TEST(LexicalPath, BothBehavioursOfAParentWithNothingBeforeIt) {
  const struct {
    const char* path;
    const char* dropped;
    const char* strict;
  } cases[] = {
      {"/w/sub/../../etc", "/etc", "/etc"},
      {"/w/./a/./b", "/w/a/b", "/w/a/b"},
      {"a/b/../c/", "a/c", "a/c"},
      {"a/../../b", "b", "<none>"},
      {"../x", "x", "<none>"},
      {"/../etc", "/etc", "<none>"},
      {"/..", "/", "<none>"},
      {"a/..", "", ""},
      {".", "", ""},
      {"", "", ""},
      {"/", "/", "/"},
      {"//w//a", "/w/a", "/w/a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(normalize_path_lexically(c.path).string(), c.dropped);
    EXPECT_EQ(*normalize_path_lexically(c.path, LeadingParent::Drop), std::filesystem::path(c.dropped));
    const auto strict = normalize_path_lexically(c.path, LeadingParent::Fail);
    EXPECT_EQ(strict ? strict->string() : "<none>", c.strict);
  }
}

}  // namespace
}  // namespace zelt::base
