#include <gtest/gtest.h>

#include "ai/config/folder_authorisation.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::config {
namespace {

TEST(SameLocation, EqualSpellingsNeedNoDiskAndOthersMustResolve) {
  zelt::testing::ScopedTempDir dir;
  std::filesystem::create_directories(dir / "work" / "proj");
  std::filesystem::create_directories(dir / "work" / "x");
  std::filesystem::create_directory_symlink(dir / "work" / "proj", dir / "link");
  const auto base = dir.path().string();
  struct Case {
    std::string a, b;
    bool same;
  };
  const std::vector<Case> cases{
      {"D:\\work\\proj", "D:/work/proj", true},  // never on disk
      {"/nowhere/a/b", "/nowhere/a/b", true},
      {base + "\\work\\proj", base + "/work/x/../proj", true},
      {base + "/work/proj", base + "/link", true},
      {base + "/work/proj", base + "/work/x", false},
      {base + "/work/proj", base + "/work/gone/../proj", false},  // "gone" does not exist
      {"/nowhere/a", "/nowhere/b/../a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " | " + c.b);
    EXPECT_EQ(same_location(c.a, c.b), c.same);
  }
}

}  // namespace
}  // namespace zelt::config
