// The file browser and editor over HTTP against real folders: a temporary home and a project
// folder "proj" beside its sibling "project2", with links that lead out of the root.
#include "agent/server/web_api/file_routes.hpp"

#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "agent/server/web_api/web_api_server_test.hpp"
#include "ai/web_console/files.hpp"
#include "base/file_bytes.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::web_api {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

void write_text(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string read_text(const fs::path& path) { return base::read_file_bytes(path).value().value_or("<missing>"); }

void set_project_root(std::optional<std::string> root) {
  auto config = config_store::load_ai_config();
  config.project_root = std::move(root);
  ASSERT_TRUE(config_store::save_ai_config(config));
}

class FileRoutes : public testing::WebApiServer {
 protected:
  void SetUp() override {
    tmp_ = temporary_.root();
    root_ = tmp_ / "proj";
    fs::create_directories(root_ / "sub");
    fs::create_directories(tmp_ / "project2");
    write_text(tmp_ / "project2" / "x.txt", "outside");
    write_text(root_ / "a.txt", "inside");
    fs::create_directory_symlink(tmp_ / "project2", root_ / "out");
    set_project_root(root_.string());
    start(WebApiState{"adm", ""});
  }
  void TearDown() override {
    WebApiServer::TearDown();
    set_project_root(std::nullopt);
  }
  json list(const std::string& query) const { return body_of(get("/api/files" + query, {{"x-auth", "adm"}})); }
  json read(const fs::path& path) const {
    return body_of(get("/api/file?path=" + path.string(), {{"x-auth", "adm"}}));
  }
  json write(const fs::path& path, const json& body) const {
    return body_of(post("/api/file?path=" + path.string(), body, {{"x-auth", "adm"}}));
  }

  testing::TemporaryHome temporary_;
  fs::path tmp_, root_;
};

TEST_F(FileRoutes, PathsOutsideTheRootAreRefused) {
  const json refused_write = {{"ok", false}, {"error", "路径不在项目目录内"}};
  const json refused_read = {{"error", "路径不在项目目录内"}};
  const struct {
    const char* name;
    fs::path path;
  } cases[] = {
      {"a .. escape", root_ / ".." / "project2" / "x.txt"},
      {"the sibling project2", tmp_ / "project2" / "x.txt"},
      {"a link inside the root that leads out", root_ / "out" / "x.txt"},
      {"a new file in a missing folder", root_ / "missing" / "new.txt"},
      {"a relative path", fs::path("proj") / "a.txt"},
      {"the empty path", fs::path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read(c.path), refused_read);
    EXPECT_EQ(write(c.path, {{"content", "changed"}}), refused_write);
  }
  EXPECT_EQ(read_text(tmp_ / "project2" / "x.txt"), "outside");
  EXPECT_FALSE(fs::exists(root_ / "missing"));
}

TEST_F(FileRoutes, PathsInsideTheRootAreAccepted) {
  EXPECT_EQ(web_console::resolve_in_file_root(root_, root_.string()), root_);
  EXPECT_EQ(web_console::resolve_in_file_root(root_, (root_ / "sub" / ".." / "a.txt").string()), root_ / "a.txt");
  EXPECT_EQ(write(root_ / "sub" / "new.txt", {{"content", "fresh"}}), (json{{"ok", true}}));
  EXPECT_EQ(read(root_ / "sub" / "new.txt"), (json{{"content", "fresh"}}));

  // A root reached through a link: the canonical paths a listing gives are accepted again.
  fs::create_directory_symlink(root_, tmp_ / "via");
  fs::create_directories(root_ / "sub" / "deeper");
  set_project_root((tmp_ / "via").string());
  const json top = list("");
  EXPECT_EQ(top["path"], (tmp_ / "via").string());
  const json sub = list("?path=" + (tmp_ / "via" / "sub").string());
  EXPECT_EQ(sub["path"], (root_ / "sub").string());
  const json deeper = list("?path=" + (root_ / "sub" / "deeper").string());
  EXPECT_EQ(deeper["path"], (root_ / "sub" / "deeper").string());
  EXPECT_EQ(read(root_ / "a.txt"), (json{{"content", "inside"}}));
}

TEST_F(FileRoutes, ListingOrderAndTheRootFallback) {
  const fs::path folder = root_ / "sub";
  fs::create_directories(folder / "Zeta");
  fs::create_directories(folder / "alpha");
  write_text(folder / "b.txt", "b");
  write_text(folder / ".hidden", "h");
  const json listed = list("?path=" + folder.string());
  EXPECT_EQ(listed["path"], folder.string());
  EXPECT_EQ(listed["parent"], root_.string());
  EXPECT_EQ(listed["entries"], (json{{{"is_dir", true}, {"name", "Zeta"}, {"path", (folder / "Zeta").string()}},
                                     {{"is_dir", true}, {"name", "alpha"}, {"path", (folder / "alpha").string()}},
                                     {{"is_dir", false}, {"name", ".hidden"}, {"path", (folder / ".hidden").string()}},
                                     {{"is_dir", false}, {"name", "b.txt"}, {"path", (folder / "b.txt").string()}}}));

  for (const char* query : {"", "?path=", "?path=/", "?path=/etc", "?path=proj", "?other=1"}) {
    SCOPED_TRACE(query);
    const json root = list(query);
    EXPECT_FALSE(root.contains("error"));
    EXPECT_EQ(root["path"], root_.string());
    EXPECT_EQ(root["parent"], tmp_.string());
    // The link to the outside folder is listed, as a file.
    ASSERT_EQ(root["entries"].size(), 3u);
    EXPECT_EQ(root["entries"][0]["name"], "sub");
    EXPECT_EQ(root["entries"][2], (json{{"is_dir", false}, {"name", "out"}, {"path", (root_ / "out").string()}}));
  }
  // Listing through the link is refused: the root is listed instead.
  EXPECT_EQ(list("?path=" + (root_ / "out").string())["path"], root_.string());

  const auto twice = get("/api/files?path=/a&path=/b", {{"x-auth", "adm"}});
  EXPECT_EQ(twice.status, 400);
  EXPECT_EQ(twice.body, "Failed to deserialize query string: duplicate field `path`");
}

TEST_F(FileRoutes, ReadingReportsBadTextAndFolders) {
  write_text(root_ / "bad.bin", "ok\xff\xfe");
  EXPECT_EQ(read(root_ / "bad.bin"), (json{{"error", "stream did not contain valid UTF-8"}}));
  EXPECT_EQ(read(root_ / "sub"), (json{{"error", "Is a directory"}}));
}

TEST_F(FileRoutes, WritingKeepsTheOldContentUnlessAWholeTextArrives) {
  const fs::path file = root_ / "a.txt";
  fs::permissions(file, fs::perms(0640));
  const struct {
    const char* name;
    json body;
  } kept[] = {{"no content", json::object()},
              {"content as a number", {{"content", 5}}},
              {"content null", {{"content", nullptr}}},
              {"a body that is not an object", json::array({"x"})}};
  for (const auto& c : kept) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(write(file, c.body), (json{{"ok", false}, {"error", "缺少 content"}}));
    EXPECT_EQ(read_text(file), "inside");
  }

  // A write that fails half-way (the file-size limit is reached) leaves the old content whole.
  const std::string big(64 * 1024, 'x');
  const json failed = testing::with_file_size_limit(4096, [&] { return write(file, {{"content", big}}); });
  EXPECT_EQ(failed["ok"], false);
  EXPECT_EQ(failed["error"], "File too large");
  EXPECT_EQ(read_text(file), "inside");

  EXPECT_EQ(write(file, {{"content", big}}), (json{{"ok", true}}));
  EXPECT_EQ(read_text(file), big);
  EXPECT_EQ(write(file, {{"content", ""}}), (json{{"ok", true}}));
  EXPECT_EQ(read_text(file), "");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
}

TEST_F(FileRoutes, WithoutAProjectRootTheHomeFolderIsTheRoot) {
  set_project_root(std::nullopt);
  write_text(tmp_ / "home" / "notes.txt", "home notes");
  const json listed = list("");
  EXPECT_EQ(listed["path"], (tmp_ / "home").string());
  EXPECT_EQ(read(tmp_ / "home" / "notes.txt"), (json{{"content", "home notes"}}));
  EXPECT_EQ(read(root_ / "a.txt"), (json{{"error", "路径不在项目目录内"}}));
  // An empty stored text counts as unset.
  set_project_root("");
  EXPECT_EQ(list("")["path"], (tmp_ / "home").string());
}

}  // namespace
}  // namespace zelt::web_api
