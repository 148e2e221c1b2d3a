#include "agent/panel/config_ui/permissions_page.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/panel/testing/config_page_frames.hpp"
#include "base/http/testing/closed_port.hpp"

namespace zelt::panel {
namespace {

using nlohmann::json;

// The Permissions page in headless frames over a document of the test's own; the folder picker
// answers what the test chose (the desktop's own dialog runs in the program tests).
class PermissionsPage : public testing::ConfigPageFrames {
 protected:
  PermissionsPage() {
    connect(http::testing::free_loopback_port(), 4000);
    state_.pick_folder = [this]() -> Result<std::optional<std::string>> {
      ++picks_;
      return chosen_;
    };
  }
  void draw_page(ConfigPageContext& context) override { draw_permissions_page(context, state_); }

  PermissionsPageState state_;
  Result<std::optional<std::string>> chosen_ = std::optional<std::string>();
  int picks_ = 0;
};

TEST_F(PermissionsPage, ShowingAddsTheFolderListAndLeavesTheFolderMembersAlone) {
  doc_["project_root"] = 5;
  frame();
  frame();
  EXPECT_EQ(doc_["authorized_roots"], json::array());
  EXPECT_FALSE(doc_.contains("default_workspace"));
  EXPECT_EQ(doc_["project_root"], 5);
  ASSERT_NE(ui_.find("project_root"), nullptr);
  EXPECT_EQ(ui_.find("project_root")->value, "");

  doc_["authorized_roots"] = json::array({"/a", 3, nullptr, "/b"});
  frame();
  EXPECT_EQ(doc_["authorized_roots"], json({"/a", "/b"}));
}

TEST_F(PermissionsPage, AFolderRowStoresItsTrimmedTextOrNull) {
  const struct {
    const char* typed;
    json stored;
  } cases[] = {{"  /srv/work  ", "/srv/work"}, {"/srv/a b", "/srv/a b"}, {"   ", nullptr}, {" \u3000 ", nullptr}};
  for (const char* key : {"default_workspace", "project_root"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(key) + " '" + c.typed + "'");
      doc_[key] = "/before";
      frame();
      ASSERT_TRUE(type(key, c.typed));
      EXPECT_EQ(doc_[key], c.stored);
    }
  }
}

TEST_F(PermissionsPage, RevokeAddAndSetActiveAsDefault) {
  doc_["authorized_roots"] = json::array({"/a", "/b", "/c"});
  frame();
  ASSERT_TRUE(click("revoke_1"));
  EXPECT_EQ(doc_["authorized_roots"], json({"/a", "/c"}));

  const struct {
    const char* name;
    Result<std::optional<std::string>> picked;
    json roots;
  } picks[] = {
      {"a new folder", std::optional<std::string>("/srv/new"), {"/a", "/c", "/srv/new"}},
      {"a folder already listed", std::optional<std::string>("/a"), {"/a", "/c", "/srv/new"}},
      {"cancelled", std::optional<std::string>(), {"/a", "/c", "/srv/new"}},
      {"no picker", std::unexpected(Error{"无法打开文件夹选择框: no zenity"}), {"/a", "/c", "/srv/new"}},
  };
  for (const auto& p : picks) {
    SCOPED_TRACE(p.name);
    chosen_ = p.picked;
    const int before = picks_;
    ASSERT_TRUE(click("add_authorized"));
    EXPECT_EQ(picks_, before + 1);
    EXPECT_EQ(doc_["authorized_roots"], p.roots);
    EXPECT_EQ(status_, "");
  }

  const struct {
    const char* name;
    json root;  // null: no member
    json default_after;
    json roots_after;
  } actives[] = {
      {"no root", nullptr, nullptr, {"/a", "/c"}},
      {"an empty root", "", nullptr, {"/a", "/c"}},
      {"a root not a text", 7, nullptr, {"/a", "/c"}},
      {"a root already listed", "/c", "/c", {"/a", "/c"}},
      {"a new root", "/p", "/p", {"/a", "/c", "/p"}},
  };
  for (const auto& a : actives) {
    SCOPED_TRACE(a.name);
    doc_ = {{"authorized_roots", {"/a", "/c"}}};
    if (!a.root.is_null()) doc_["project_root"] = a.root;
    frame();
    ASSERT_TRUE(click("set_active_default"));
    EXPECT_EQ(doc_.contains("default_workspace") ? doc_["default_workspace"] : json(), a.default_after);
    EXPECT_EQ(doc_["authorized_roots"], a.roots_after);
  }
}

TEST_F(PermissionsPage, ThePresetsReplaceTheFiveCategoriesAndKeepTheRest) {
  const json overrides = json::array({{{"tool_name", "shell"}, {"mode", "Deny"}}});
  doc_["permissions"] = {{"file", {{"read", false}, {"write", true}, {"audit", true}}}, {"tool_overrides", overrides}};
  frame();
  ASSERT_TRUE(click("preset_readonly"));
  const json& p = doc_["permissions"];
  EXPECT_EQ(p["file"], json({{"read", true}, {"write", false}}));
  EXPECT_EQ(p["project"], json({{"read", true}, {"write", false}}));
  EXPECT_FALSE(p["system"]["shell"].get<bool>());
  EXPECT_FALSE(p["app"]["control"].get<bool>());
  EXPECT_FALSE(p["network"]["web_search"].get<bool>());
  EXPECT_EQ(p["tool_overrides"], overrides);
  ASSERT_TRUE(click("preset_full"));
  EXPECT_EQ(doc_["permissions"]["file"], json({{"read", true}, {"write", true}}));
  EXPECT_TRUE(doc_["permissions"]["system"]["shell"].get<bool>());
  EXPECT_TRUE(doc_["permissions"]["network"]["web_search"].get<bool>());
  EXPECT_EQ(doc_["permissions"]["tool_overrides"], overrides);
}

}  // namespace
}  // namespace zelt::panel
