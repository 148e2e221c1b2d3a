#include "ai/tool_catalog/execute/ide_snapshot.hpp"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::tools {
namespace {

namespace fs = std::filesystem;

class IdeSnapshotFile : public ::testing::Test {
 protected:
  IdeSnapshotFile() : data_("ZELT_DATA_DIR", dir_.path().string()) { reset_ide_snapshot_hash(); }

  static chat::AppStateSnapshot snapshot() {
    chat::AppStateSnapshot s;
    s.active_tab = 0;
    s.tab_count = 1;
    s.tabs.push_back(chat::TabSnapshot{.index = 0, .label = "a.md", .path = "/p/a.md", .dirty = false, .kind = "markdown",
                                       .encoding = "utf-8", .view_mode = "edit", .editable = true,
                                       .notebook_summary = std::nullopt});
    s.project_root = "/p";
    s.open_project_roots = {"/p"};
    s.show_ai_panel = true;
    s.capabilities = {"tabs"};
    s.has_agent_md = true;
    return s;
  }

  zelt::testing::ScopedTempDir dir_;
  zelt::testing::ScopedEnv data_;
};

TEST_F(IdeSnapshotFile, TheSameSnapshotIsWrittenOnce) {
  save_ide_snapshot(snapshot());
  ASSERT_TRUE(fs::exists(ide_snapshot_path()));
  {
    std::ifstream in(ide_snapshot_path());
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(text.starts_with(R"({"active_tab":0,"tab_count":1,"tabs":[{"index":0,"label":"a.md")")) << text;
  }
  EXPECT_EQ(load_ide_snapshot(), snapshot());

  // Removed behind the writer's back: the same content is not written again, a change is.
  fs::remove(ide_snapshot_path());
  write_ide_snapshot(snapshot());
  EXPECT_FALSE(fs::exists(ide_snapshot_path()));
  auto changed = snapshot();
  changed.word_wrap = true;
  save_ide_snapshot(changed);
  EXPECT_EQ(load_ide_snapshot(), changed);
}

TEST_F(IdeSnapshotFile, MergingTakesTheBuiltValuesWhereTheSavedOnesAreMissing) {
  auto built = snapshot();
  built.project_root = "/built";
  built.open_project_roots = {"/built", "/other"};
  EXPECT_EQ(merge_ide_snapshot(built), built) << "nothing saved";

  fs::create_directories(ide_snapshot_path().parent_path());
  std::ofstream(ide_snapshot_path()) << "{not json";
  EXPECT_EQ(merge_ide_snapshot(built), built) << "a corrupt file";

  auto saved = snapshot();
  saved.project_root.reset();
  saved.open_project_roots.clear();
  saved.word_wrap = true;
  save_ide_snapshot(saved);
  built.has_agent_md = false;
  const auto merged = merge_ide_snapshot(built);
  EXPECT_EQ(merged.project_root, "/built");
  EXPECT_EQ(merged.open_project_roots, built.open_project_roots);
  EXPECT_TRUE(merged.word_wrap);
  EXPECT_FALSE(merged.has_agent_md);

  // Saved values win where they are present.
  saved.project_root = "/saved";
  saved.open_project_roots = {"/saved"};
  save_ide_snapshot(saved);
  built.has_agent_md = true;
  const auto kept = merge_ide_snapshot(built);
  EXPECT_EQ(kept.project_root, "/saved");
  EXPECT_EQ(kept.open_project_roots, std::vector<std::string>{"/saved"});
  EXPECT_TRUE(kept.has_agent_md);
}

}  // namespace
}  // namespace zelt::tools
