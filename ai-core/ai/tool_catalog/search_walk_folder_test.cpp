#include "ai/tool_catalog/search_walk_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "ai/tool_catalog/registry/turn_context.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::tools {
namespace {

namespace fs = std::filesystem;

class WalkSearchFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write("a.txt", "first\nHello World  \nhello again\n");
    write("sub/b.md", "nothing here\n");
    write("sub/hello.txt", "x\n");
    write(".git/c.txt", "hello hidden\n");
    write("node_modules/d.txt", "hello module\n");
    write("target/e.txt", "hello target\n");
    write("big.txt", std::string(kSearchWalkMaxFileBytes, 'x') + "hello");
    write("gbk.txt", "\xc4\xe3\xba\xc3 hello\n");  // "你好" in the Chinese code page
  }
  void write(const std::string& relative, const std::string& text) {
    const fs::path path = dir_.path() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  std::vector<std::string> walk(SearchWalkQuery query, std::size_t cap = 100) {
    std::vector<std::string> matches;
    const auto status = walk_search_folder(dir_.path(), dir_.path(), query, matches, cap,
                                           SearchClock::now() + std::chrono::seconds(20));
    EXPECT_TRUE(status);
    std::sort(matches.begin(), matches.end());
    return matches;
  }
  zelt::testing::ScopedTempDir dir_;
};

TEST_F(WalkSearchFolderTest, ContentHitsNameTheFirstMatchingLine) {
  EXPECT_EQ(walk({"hello", true}), (std::vector<std::string>{"a.txt:Hello World", "gbk.txt:你好 hello"}));
}

TEST_F(WalkSearchFolderTest, NameModeMatchesFileNames) {
  EXPECT_EQ(walk({"hello", false}), (std::vector<std::string>{(fs::path("sub") / "hello.txt").string()}));
}

TEST_F(WalkSearchFolderTest, StopsAtTheCapAndAtTheTurnsAbort) {
  EXPECT_EQ(walk({"x", false}, 1).size(), 1u);
  auto turn = std::make_shared<TurnContext>();
  turn->cancel = base::make_cancel_flag();
  turn->cancel->store(true);
  ScopedTurnContext scoped(turn);
  std::vector<std::string> matches;
  EXPECT_EQ(walk_search_folder(dir_.path(), dir_.path(), {"hello", true}, matches, 100,
                               SearchClock::now() + std::chrono::seconds(20)),
            SearchWalkStatus::Aborted);
  EXPECT_TRUE(matches.empty());
}

TEST_F(WalkSearchFolderTest, APassedDeadlineAndAnUnlistableFolder) {
  std::vector<std::string> matches;
  EXPECT_EQ(walk_search_folder(dir_.path(), dir_.path(), {"hello", true}, matches, 100, SearchClock::now()),
            SearchWalkStatus::DeadlinePassed);
  EXPECT_FALSE(walk_search_folder(dir_.path(), dir_.path() / "missing", {"hello", true}, matches, 100,
                                  SearchClock::now() + std::chrono::seconds(20)));
}

}  // namespace
}  // namespace zelt::tools
