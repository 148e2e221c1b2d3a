// The workspace roots over HTTP against real folders under a temporary home, with the changes
// read back from the saved configuration.
#include "agent/server/web_api/workspace_routes.hpp"

#include <optional>

#include <gtest/gtest.h>

#include "agent/server/web_api/web_api_server_test.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::web_api {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

void reset_roots() {
  auto config = config_store::load_ai_config();
  config.authorized_roots.clear();
  config.project_root.reset();
  config.default_workspace.reset();
  ASSERT_TRUE(config_store::save_ai_config(config));
}

class WorkspaceRoutes : public testing::WebApiServer {
 protected:
  void SetUp() override {
    tmp_ = temporary_.root();
    home_ = temporary_.home();
    fs::create_directories(home_ / "work");
    fs::create_directories(tmp_ / "elsewhere");
    reset_roots();
    start(WebApiState{"adm", ""});
  }
  void TearDown() override {
    WebApiServer::TearDown();
    reset_roots();
  }
  json browse(const std::string& query) const {
    return body_of(get("/api/workspaces/browse" + query, {{"x-auth", "adm"}}));
  }
  json change(const std::string& route, const json& body) const {
    const auto r = post("/api/workspaces/" + route, body, {{"x-auth", "adm"}});
    EXPECT_EQ(r.status, 200);
    return body_of(r);
  }
  json summary() const { return body_of(get("/api/workspaces", {{"x-auth", "adm"}})); }

  testing::TemporaryHome temporary_;
  fs::path tmp_, home_;
};

TEST_F(WorkspaceRoutes, PickModeBrowsesTheHomeFolderOnly) {
  fs::create_directories(home_ / "b");
  fs::create_directories(home_ / "Docs");
  fs::create_directories(home_ / "apps");
  fs::create_directory_symlink(tmp_ / "elsewhere", home_ / "link-out");
  const json expected_home = {{"mode", "pick"},
                              {"path", home_.string()},
                              {"parent", nullptr},
                              {"entries",
                               {{{"is_dir", true}, {"name", "apps"}, {"path", (home_ / "apps").string()}},
                                {{"is_dir", true}, {"name", "b"}, {"path", (home_ / "b").string()}},
                                {{"is_dir", true}, {"name", "Docs"}, {"path", (home_ / "Docs").string()}},
                                {{"is_dir", true}, {"name", "work"}, {"path", (home_ / "work").string()}}}}};
  EXPECT_EQ(browse(""), expected_home);
  EXPECT_EQ(browse("?path=%20%20"), expected_home);
  EXPECT_EQ(browse("?mode=Authorized"), expected_home);

  const json inside = browse("?path=" + (home_ / "work").string());
  EXPECT_EQ(inside["parent"], home_.string());
  EXPECT_EQ(inside["entries"], json::array());

  const struct {
    fs::path path;
    const char* error;
  } refused[] = {
      {home_ / ".." / "elsewhere", "只能浏览用户主目录及其子目录"},
      {home_ / "link-out", "只能浏览用户主目录及其子目录"},
      {tmp_, "只能浏览用户主目录及其子目录"},
      {home_ / "missing", "不是有效目录"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(browse("?path=" + c.path.string()), (json{{"error", c.error}}));
  }
  EXPECT_EQ(get("/api/workspaces/browse?mode=a&mode=b", {{"x-auth", "adm"}}).status, 400);
}

TEST_F(WorkspaceRoutes, AuthorizedModeListsTheEffectiveRoots) {
  EXPECT_EQ(browse("?mode=authorized"),
            (json{{"mode", "authorized"}, {"path", ""}, {"parent", nullptr}, {"entries", json::array()}}));
  fs::create_directories(tmp_ / "zz" / "inner");
  ASSERT_EQ(change("authorize", {{"path", (tmp_ / "zz").string()}})["ok"], true);
  ASSERT_EQ(change("authorize", {{"path", (tmp_ / "elsewhere").string()}})["ok"], true);
  // In stored order, not sorted.
  EXPECT_EQ(browse("?mode=authorized")["entries"],
            (json{{{"is_dir", true}, {"is_root", true}, {"name", "zz"}, {"path", (tmp_ / "zz").string()}},
                  {{"is_dir", true}, {"is_root", true}, {"name", "elsewhere"}, {"path", (tmp_ / "elsewhere").string()}}}));
  const json root = browse("?mode=authorized&path=" + (tmp_ / "zz").string());
  EXPECT_EQ(root["mode"], "authorized");
  EXPECT_EQ(root["parent"], tmp_.string());
  EXPECT_EQ(root["entries"].size(), 1u);
  EXPECT_EQ(browse("?mode=authorized&path=" + tmp_.string()), (json{{"error", "路径不在授权目录内"}}));
}

TEST_F(WorkspaceRoutes, AuthorizeAndRevoke) {
  const std::string work = (home_ / "work").string();
  EXPECT_EQ(change("authorize", json::object()), (json{{"ok", false}, {"error", "缺少 path"}}));
  EXPECT_EQ(change("authorize", {{"path", 5}}), (json{{"ok", false}, {"error", "缺少 path"}}));
  EXPECT_EQ(change("authorize", {{"path", (home_ / "nope").string()}}),
            (json{{"ok", false}, {"error", "不是有效目录: " + (home_ / "nope").string()}}));

  const json first = change("authorize", {{"path", " " + work + " "}, {"set_default", "true"}});
  EXPECT_EQ(first, (json{{"ok", true}, {"project_root", nullptr}, {"default_workspace", nullptr},
                         {"authorized_roots", {work}}}));
  EXPECT_EQ(change("authorize", {{"path", work + "/"}, {"set_default", true}, {"set_active", true}}),
            (json{{"ok", true}, {"project_root", work}, {"default_workspace", work}, {"authorized_roots", {work}}}));
  auto saved = config_store::load_ai_config();
  EXPECT_EQ(saved.authorized_roots, std::vector<std::string>{work});
  EXPECT_EQ(saved.default_workspace, work);

  // Revoking the default workspace and active project clears both.
  EXPECT_EQ(change("revoke", {{"path", work}}), (json{{"ok", true}, {"project_root", nullptr},
                                                       {"default_workspace", nullptr},
                                                       {"authorized_roots", json::array()}}));
  EXPECT_EQ(change("revoke", {{"path", work}}),
            (json{{"ok", false}, {"error", "目录不在授权列表中（若路径已移动/删除，请刷新后重试）"}}));

  // A folder deleted after it was authorised stays stale until revoked by its stored text.
  fs::create_directories(home_ / "gone");
  const std::string gone = (home_ / "gone").string();
  ASSERT_EQ(change("authorize", {{"path", gone}})["ok"], true);
  fs::remove(home_ / "gone");
  const json listed = summary();
  EXPECT_EQ(listed["authorized_roots"], json{gone});
  EXPECT_EQ(listed["stale_roots"], json{gone});
  EXPECT_EQ(listed["effective_roots"], json::array());
  EXPECT_EQ(change("revoke", {{"path", gone}})["ok"], true);
  EXPECT_EQ(summary()["stale_roots"], json::array());
  EXPECT_TRUE(config_store::load_ai_config().authorized_roots.empty());
}

TEST_F(WorkspaceRoutes, OverlappingChangesAreAllKept) {
  std::vector<std::string> folders;
  for (int i = 0; i < 6; ++i) {
    folders.push_back((home_ / ("w" + std::to_string(i))).string());
    fs::create_directories(folders.back());
  }
  std::vector<std::future<json>> running;
  for (const std::string& folder : folders)
    running.push_back(std::async(std::launch::async, [this, folder] { return change("authorize", {{"path", folder}}); }));
  for (auto& r : running) EXPECT_EQ(r.get()["ok"], true);
  auto stored = config_store::load_ai_config().authorized_roots;
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, folders);
}

}  // namespace
}  // namespace zelt::web_api
