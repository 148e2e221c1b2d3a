#include "ai/builtin_tools/file_name_search.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "ai/builtin_tools/builtin_testing.hpp"
#include "ai/tool_catalog/execute/read_tools.hpp"
#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::tools::builtin {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

class FileNameSearch : public testing::BuiltinBodiesTest {};

TEST_F(FileNameSearch, ListsNamesHoldingTheQueryUnderTheWorkRootAndTheAuthorisedFolders) {
  touch(dir_.path() / "docs" / "Report-2025.md");
  touch(dir_.path() / "src" / "report.cpp");
  touch(dir_.path() / "src" / "other.cpp");
  zelt::testing::ScopedTempDir shared;
  touch(shared.path() / "old_report.txt");
  config_->authorized_roots = {shared.path().string()};

  auto result = search_files_by_query(context_, " REPORT ");
  ASSERT_TRUE(result) << result.error();
  EXPECT_NE(result->find((fs::path("docs") / "Report-2025.md").string()), std::string::npos) << *result;
  EXPECT_NE(result->find((fs::path("src") / "report.cpp").string()), std::string::npos);
  EXPECT_NE(result->find((fs::canonical(shared.path()) / "old_report.txt").string()), std::string::npos);
  EXPECT_EQ(result->find("other.cpp"), std::string::npos);
  EXPECT_NE(result->find("（3 个）"), std::string::npos);
}

TEST_F(FileNameSearch, SaysNothingMatchedAndRefusesABlankQuery) {
  touch(dir_.path() / "a.txt");
  auto none = search_files_by_query(context_, "zzz");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, "没有文件名含「zzz」的文件");
  EXPECT_FALSE(search_files_by_query(context_, "  "));
}

TEST_F(FileNameSearch, IsTheBodyOfSearchFiles) {
  touch(dir_.path() / "notes.md");
  register_dispatcher_tool_bodies();
  const auto body = find_tool_body("search_files", ToolRoad::Dispatcher);
  ASSERT_TRUE(body);
  const nlohmann::json args{{"query", "notes"}};
  const auto outcome = body(ToolBodyCall{"search_files", "search_files", args, context_});
  EXPECT_EQ(outcome.kind, ToolBodyOutcome::Kind::Output);
  EXPECT_NE(outcome.text.find("notes.md"), std::string::npos) << outcome.text;
}

}  // namespace
}  // namespace zelt::tools::builtin
