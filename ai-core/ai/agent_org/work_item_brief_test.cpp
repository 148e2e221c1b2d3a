#include "ai/agent_org/work_item_brief.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::agent_org {
namespace {

TEST(WorkItemBrief, IdsAreOneToSixtyFourLettersDigitsDashesAndUnderscores) {
  const struct {
    std::string id;
    bool valid;
  } cases[] = {{"w-1", true},  {"A_b-9", true},  {std::string(64, 'x'), true}, {std::string(65, 'x'), false},
               {"", false},    {"../x", false},  {"a b", false},             {"a.md", false},
               {"工作", false}, {"a/b", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(is_valid_work_item_id(c.id), c.valid);
  }
}

class WorkItemBriefFile : public ::testing::Test {
 protected:
  std::filesystem::path brief_path(const std::string& id) { return work_item_brief_path(root_.path(), "acme", id); }
  void write(const std::string& id, const std::string& text) {
    std::filesystem::create_directories(brief_path(id).parent_path());
    std::ofstream(brief_path(id), std::ios::binary) << text;
  }
  zelt::testing::ScopedTempDir root_;
};

TEST_F(WorkItemBriefFile, ReadsTheWholeBriefOfTheOrganisationsFolder) {
  EXPECT_EQ(brief_path("w-1"), root_.path() / ".zelt-agent" / "org" / "acme" / "briefs" / "w-1.md");
  write("w-1", "# 标题\n\n正文\n");
  EXPECT_EQ(load_work_item_brief(root_.path(), "acme", "w-1"), "# 标题\n\n正文\n");
}

TEST_F(WorkItemBriefFile, Refusals) {
  write("bad", "\xff\xfe");
  std::filesystem::create_directories(brief_path("dir"));
  const auto path = [&](const char* id) { return brief_path(id).string(); };
  const struct {
    const char* org;
    const char* id;
    std::string error;
  } cases[] = {
      {"acme", "../etc", "无效的工作项 id: ../etc"},
      {"acme", "missing", "读取工作项 brief 失败 " + path("missing") + ": No such file or directory"},
      {"acme", "dir", "读取工作项 brief 失败 " + path("dir") + ": Is a directory"},
      {"acme", "bad", "读取工作项 brief 失败 " + path("bad") + ": stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto brief = load_work_item_brief(root_.path(), c.org, c.id);
    ASSERT_FALSE(brief);
    EXPECT_EQ(brief.error(), c.error);
  }
  const auto bad_org = load_work_item_brief(root_.path(), "../up", "w-1");
  ASSERT_FALSE(bad_org);
  EXPECT_TRUE(bad_org.error().starts_with("无效的组织 id: ")) << bad_org.error();
}

}  // namespace
}  // namespace zelt::agent_org
