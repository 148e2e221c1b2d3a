// The path rules of the file browser that need no server: lexical clamping and the entry order.
#include "ai/web/console/files.hpp"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace zelt::web_console {
namespace {

TEST(FilePaths, NormalizeClampsAtTheTop) {
  const struct {
    const char* path;
    const char* normal;
  } cases[] = {
      {"/a/./b//c/", "/a/b/c"},   {"/a/b/../c", "/a/c"},       {"/../../etc", "/etc"},
      {"/a/../../b", "/b"},       {"a/../../b", "b"},          {"", ""},
      {"/", "/"},                 {"./x/..", ""},              {"/a\\b/../c", "/c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(normalize_path_clamped(c.path), std::filesystem::path(c.normal));
  }
}

TEST(FilePaths, TheRootBoundaryIsAWholeComponent) {
  // Lexical refusals need nothing on disk: neither path exists.
  const std::filesystem::path root = "/nonexistent-zelt-root/proj";
  for (const char* requested : {"/nonexistent-zelt-root/project2/x", "/nonexistent-zelt-root/proj/../project2",
                                "nonexistent-zelt-root/proj/x", "/nonexistent-zelt-root"}) {
    SCOPED_TRACE(requested);
    const auto resolved = resolve_in_file_root(root, requested);
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error().message, kOutsideFileRoot);
  }
}

TEST(FilePaths, FoldersComeFirstThenNamesByByte) {
  std::vector<FileEntry> entries = {
      {"b.txt", "", false}, {"alpha", "", true}, {".hidden", "", false}, {"Zeta", "", true}, {"B", "", false}};
  std::stable_sort(entries.begin(), entries.end(), file_entry_order);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "alpha", ".hidden", "B", "b.txt"}));
}

}  // namespace
}  // namespace zelt::web_console
