#include "agent/panel/app/panel_style.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <imgui.h>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::panel {
namespace {

namespace fs = std::filesystem;

class CjkFonts : public ::testing::Test {
 protected:
  CjkFonts() { ImGui::CreateContext(); }
  ~CjkFonts() override { ImGui::DestroyContext(); }
  fs::path file(const char* name, const std::string& bytes) {
    const fs::path path = dir_.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  zelt::testing::ScopedTempDir dir_;
};

// Missing and empty candidates are skipped; the others count in candidate order.
TEST_F(CjkFonts, CountsReadableNonEmptyFilesInOrder) {
  const fs::path candidates[] = {dir_.path() / "missing.ttc", file("empty.ttc", ""), file("second.ttc", "font-bytes"),
                                 dir_.path(), file("third.ttc", "more")};
  std::vector<std::string> used;
  EXPECT_EQ(load_cjk_fonts(candidates, &used), std::nullopt);
  EXPECT_EQ(used, (std::vector<std::string>{"second.ttc", "third.ttc"}));
  // Both counted fonts and the toolkit's own merged after them; nothing is built yet.
  ASSERT_EQ(ImGui::GetIO().Fonts->ConfigData.Size, 3);
  EXPECT_STREQ(ImGui::GetIO().Fonts->ConfigData[0].Name, "cjk_0");
  EXPECT_FLOAT_EQ(ImGui::GetIO().Fonts->ConfigData[1].GlyphOffset.y, -1.5f);
  EXPECT_TRUE(ImGui::GetIO().Fonts->ConfigData[2].MergeMode);
}

TEST_F(CjkFonts, WithoutAnyFontTheFontsStayAndAWarningIsGiven) {
  const fs::path candidates[] = {dir_.path() / "missing.ttc", file("empty.ttc", "")};
  EXPECT_EQ(load_cjk_fonts(candidates), "未找到系统中文字体，界面中文可能显示为方框。");
  EXPECT_EQ(ImGui::GetIO().Fonts->ConfigData.Size, 0);
}

}  // namespace
}  // namespace zelt::panel
