#include "ai/ingress/path_correction.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zelt::ingress {
namespace {

TEST(SuggestPathCorrection, OneEditFromOneExistingFile) {
  const struct {
    const char* token;
    std::vector<std::string> candidates;
    std::optional<std::string> expected;
  } cases[] = {
      {"src/mian.rs", {"src/main.rs"}, "src/main.rs"},
      {"`README.mdx`", {"README.md"}, "README.md"},
      {"“（README.mdx）”", {"README.md"}, "README.md"},
      {"readme.md", {"README.md"}, std::nullopt},
      {"mian.rs", {"src/main.rs", "tests/main.rs"}, std::nullopt},
      {"mian.rs", {"src/main.rs", "docs/guide.md"}, "src/main.rs"},
      {"../src/mian.rs", {"src/main.rs"}, std::nullopt},
      {"src/../mian.rs", {"src/main.rs"}, std::nullopt},
      {"/src/mian.rs", {"src/main.rs"}, std::nullopt},
      {"~/mian.rs", {"src/main.rs"}, std::nullopt},
      {"hello", {"hallo"}, std::nullopt},
      {"notes.abcdefghi", {"notes.abcdefghj"}, std::nullopt},
      {"notes.abcdefgh", {"notes.abcdefgi"}, "notes.abcdefgi"},
      {".\\src\\mian.rs", {"src/main.rs"}, "src/main.rs"},
      {"./", {"a.rs"}, std::nullopt},
      {"``", {"a.rs"}, std::nullopt},
      {"src/mian.rs", {}, std::nullopt},
      {"main.rs", {"src/main.rs"}, std::nullopt},
      {"src/x.rs", {"src/main.rs"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(suggest_path_correction(c.token, c.candidates), c.expected);
  }
}

}  // namespace
}  // namespace zelt::ingress
