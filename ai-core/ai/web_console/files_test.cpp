// The path rules of the file browser that need no server: lexical clamping and the entry order.
#include "ai/web_console/files.hpp"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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
  const struct {
    const char* entries;
    const char* sorted;  // the names (or the whole entry without one), in order
  } cases[] = {
      {R"([{"name":"b.txt","is_dir":false},{"name":"alpha","is_dir":true},{"name":".hidden","is_dir":false},
          {"name":"Zeta","is_dir":true},{"name":"B","is_dir":false}])",
       "Zeta alpha .hidden B b.txt"},
      {R"([{"name":"a","is_dir":false},{"name":"d","is_dir":true},{"name":"x"},{"name":"B","is_dir":true}])",
       "B d a x"},
      // Folders without a name keep their order, before every named folder; a prefix sorts first.
      {R"([{"name":"ab","is_dir":true},{"is_dir":true,"n":1},{"name":"a","is_dir":true},{"is_dir":true,"n":2},
          {"name":"z","is_dir":"yes"},5])",
       R"({"is_dir":true,"n":1} {"is_dir":true,"n":2} a ab 5 z)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries);
    auto entries = nlohmann::json::parse(c.entries);
    std::stable_sort(entries.begin(), entries.end(), compare_listing_entries);
    std::string names;
    for (const auto& e : entries) names += (names.empty() ? "" : " ") + (e.contains("name") ? e["name"].get<std::string>() : e.dump());
    EXPECT_EQ(names, c.sorted);
  }
}

}  // namespace
}  // namespace zelt::web_console
