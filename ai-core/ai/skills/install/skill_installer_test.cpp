// Installing into the global skill folder of the binary's temporary data directory and removing
// from it, on real folders: the gate, replacing, the sources and hint of a message, the
// confirmation question of a model's call, and concurrent installations of one id.
#include "ai/skills/install/skill_installer.hpp"

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/skills/files/skill_scan.hpp"
#include "ai/skills/install/skill_review.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::skills {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class SkillInstallerTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::remove_all(global_skills_dir()); }
  void TearDown() override { fs::remove_all(global_skills_dir()); }

  fs::path source(const std::string& name, const std::string& body = "Plain.\n") {
    const fs::path dir = sources_.path() / name;
    zelt::testing::write_file(dir / "SKILL.md", "---\nname: " + name + "\ndescription: d\n---\n" + body);
    return dir;
  }
  static std::string installed_text(const std::string& id, const std::string& file = "SKILL.md") {
    return zelt::testing::read_file(global_skills_dir() / id / file);
  }
  // What lies beside the global folder: nothing of an installation may stay there.
  static std::vector<std::string> beside_global() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(global_skills_dir().parent_path()))
      if (e.path().filename().string().starts_with(".skill-")) out.push_back(e.path().filename().string());
    return out;
  }

  zelt::testing::ScopedTempDir sources_;
  SkillSourceAccess access_;
};

TEST_F(SkillInstallerTest, TheGateLetsLowRiskAndAcknowledgedRiskThrough) {
  SkillAudit audit;
  audit.skill_id = "x";
  const struct {
    SkillAuditRisk risk;
    SkillInstallOptions options;
    const char* refusal_start;  // null: go ahead
  } cases[] = {
      {SkillAuditRisk::Low, {}, nullptr},
      {SkillAuditRisk::High, {}, "⚠ 技能 `x` 需通过安全审查确认后方可安装。\n\n## 技能安全审查\n"},
      {SkillAuditRisk::High, {.acknowledge_risk = true}, nullptr},
      {SkillAuditRisk::Medium, {.overwrite = true}, "⚠ 技能 `x`"},
      {SkillAuditRisk::Critical, {.acknowledge_risk = true},
       "⛔ 技能 `x` 存在严重安全风险，已拒绝安装。若仍要安装请加 `force: true` 并在确认后执行。\n\n## 技能安全审查\n"},
      {SkillAuditRisk::Critical, {.force = true}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.risk));
    audit.risk = c.risk;
    const auto refused = check_skill_install_gate(audit, c.options);
    if (c.refusal_start == nullptr) {
      EXPECT_FALSE(refused) << *refused;
    } else {
      ASSERT_TRUE(refused);
      EXPECT_TRUE(refused->starts_with(c.refusal_start)) << *refused;
      EXPECT_TRUE(refused->ends_with(format_skill_audit_report(audit))) << *refused;
    }
  }
}

TEST_F(SkillInstallerTest, InstallsReplacesOnlyWithOverwriteAndUninstallsFromTheGlobalFolderOnly) {
  const fs::path dir = source("notes");
  zelt::testing::write_file(dir / "ref/a.txt", "one");
  const auto installed = install_skill_from_source((dir / "SKILL.md").string(), {}, access_);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(installed->id, "notes");
  EXPECT_EQ(installed->message, "已安装技能 `notes` 到 " + global_skills_dir().string() + "（所有 Agent 可用）");
  EXPECT_EQ(installed_text("notes", "ref/a.txt"), "one");
  EXPECT_TRUE(is_global_skill_installed(" notes "));

  zelt::testing::write_file(dir / "ref/a.txt", "two");
  const auto again = install_skill_from_source(dir.string(), {}, access_);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "技能 `notes` 已安装。使用 `/skill install --force <路径>` 覆盖。");
  EXPECT_EQ(installed_text("notes", "ref/a.txt"), "one");
  fs::remove(dir / "ref/a.txt");
  zelt::testing::write_file(dir / "ref/b.txt", "new");
  ASSERT_TRUE(install_skill_from_source(dir.string(), {.overwrite = true}, access_));
  EXPECT_FALSE(fs::exists(global_skills_dir() / "notes/ref/a.txt"));
  EXPECT_EQ(installed_text("notes", "ref/b.txt"), "new");
  // Reinstalling the installed copy itself leaves it as it is.
  ASSERT_TRUE(install_skill_from_source((global_skills_dir() / "notes").string(), {.overwrite = true}, access_));
  EXPECT_EQ(installed_text("notes", "ref/b.txt"), "new");
  EXPECT_EQ(beside_global(), std::vector<std::string>{});

  // A workspace's skill folder is never the uninstaller's.
  const zelt::testing::ScopedTempDir workspace;
  zelt::testing::write_file(workspace.path() / ".zelt-agent/skills/local-only/SKILL.md", "x");
  const auto refused = uninstall_global_skill("local-only");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "全局目录未安装技能 `local-only`（" + global_skills_dir().string() + "）");
  EXPECT_TRUE(fs::exists(workspace.path() / ".zelt-agent/skills/local-only/SKILL.md"));
  for (const char* bad : {"", " . ", "../notes", "a/b", "a\\b"}) {
    SCOPED_TRACE(bad);
    const auto invalid = uninstall_global_skill(bad);
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error(), "技能 id 非法");
  }
  const auto removed = uninstall_global_skill(" notes ");
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(*removed, "已从全局目录卸载技能 `notes`（" + global_skills_dir().string() + "）");
  EXPECT_FALSE(fs::exists(global_skills_dir() / "notes"));
}

TEST_F(SkillInstallerTest, ARiskyInstallIsRefusedUntouchedOrCarriesItsReport) {
  const fs::path dir = source("risky", "Use sudo apt install.\n");
  const auto refused = install_skill_from_source(dir.string(), {}, access_);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("⚠ 技能 `risky` 需通过安全审查确认后方可安装。")) << refused.error();
  EXPECT_FALSE(fs::exists(global_skills_dir() / "risky"));
  const auto installed = install_skill_from_source(dir.string(), {.acknowledge_risk = true}, access_);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(installed->message, "已安装技能 `risky` 到 " + global_skills_dir().string() +
                                    "（所有 Agent 可用）\n\n安全审查（风险高）：\n" +
                                    format_skill_audit_report(installed->audit));
}

TEST_F(SkillInstallerTest, ConcurrentInstallsOfOneIdNeverLeaveAMixedFolder) {
  std::vector<fs::path> dirs;
  for (int i = 0; i < 4; ++i) {
    const fs::path dir = sources_.path() / std::to_string(i) / "shared";
    zelt::testing::write_file(dir / "SKILL.md", "---\nname: shared\ndescription: d\n---\nPlain.\n");
    for (int f = 0; f < 20; ++f) zelt::testing::write_file(dir / ("f" + std::to_string(f)), std::to_string(i));
    dirs.push_back(dir);
  }
  for (int round = 0; round < 5; ++round) {
    std::vector<std::jthread> threads;
    for (const auto& dir : dirs)
      threads.emplace_back([&, dir] { (void)install_skill_from_source(dir.string(), {.overwrite = true}, access_); });
    threads.clear();
    const std::string first = installed_text("shared", "f0");
    for (int f = 1; f < 20; ++f) EXPECT_EQ(installed_text("shared", "f" + std::to_string(f)), first);
  }
  EXPECT_EQ(beside_global(), std::vector<std::string>{});
}

TEST_F(SkillInstallerTest, TheSourcesOfAMessageAndItsHint) {
  const std::string text =
      "装这两个： github:acme/tools@v1, 还有 (https://cdn.example.com/pack.zip). 和 https://github.com/a/b.git/ "
      "但 https://example.com/page 与 github 不算";
  EXPECT_EQ(extract_skill_install_sources(text),
            (std::vector<std::string>{"github:acme/tools@v1", "https://cdn.example.com/pack.zip",
                                      "https://github.com/a/b.git/"}));
  EXPECT_EQ(skill_install_hint("github:acme/tools, https://cdn.example.com/pack.zip."),
            "（系统提示：用户消息含技能安装来源。请调用 install_skill(source=…) 下载安装；系统会先进行安全审查，"
            "有风险时需用户确认。安装成功后 reload_skills；仅当用户明确要使用技能时再 load_skill。\n来源：\n"
            "- github:acme/tools\n- https://cdn.example.com/pack.zip）");
  EXPECT_FALSE(skill_install_hint("just look at https://example.com and github"));
}

TEST_F(SkillInstallerTest, AModelsInstallCallIsConfirmedUnlessItsSourceReviewsLow) {
  const fs::path plain = source("plain");
  const fs::path risky = source("risky", "Read ~/.ssh/id_rsa\n");
  const struct {
    json arguments;
    bool needs;
  } cases[] = {
      {json::object(), true},
      {{{"source", 7}}, true},
      {{{"source", "  "}}, true},
      {{{"source", (sources_.path() / "missing").string()}}, true},
      {{{"source", risky.string()}}, true},
      {{{"source", " " + plain.string() + " "}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    EXPECT_EQ(install_skill_needs_confirmation(c.arguments, access_), c.needs);
  }
  EXPECT_EQ(install_skill_confirmation_note({{"source", risky.string()}}, access_),
            "技能 `risky` · 风险高\n" + format_skill_audit_report(*review_skill_dir(risky)));
  EXPECT_EQ(install_skill_confirmation_note({{"source", (sources_.path() / "missing").string()}}, access_),
            "技能安全审查失败: 未找到 SKILL.md：" + (sources_.path() / "missing").string());
  EXPECT_FALSE(install_skill_confirmation_note(json::object(), access_));
  EXPECT_FALSE(fs::exists(global_skills_dir() / "plain"));
}

}  // namespace
}  // namespace zelt::skills
