// The pack folder under the test binary's data directory: reading, listing, loading and merging
// the packs, and installing them from local files, zip archives and a loopback server.
#include "ai/mcp/pack/mcp_packs.hpp"

#include <algorithm>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/sandbox/exec_audit.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "base/testing/zip_bytes.hpp"

namespace zelt::mcp {
namespace {

namespace fs = std::filesystem;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;

class McpPacksTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::remove_all(mcp_packs_dir()); }
  void TearDown() override { fs::remove_all(mcp_packs_dir()); }

  static void put_pack(const std::string& name, const std::string& text) {
    fs::create_directories(mcp_packs_dir());
    std::ofstream(mcp_packs_dir() / name, std::ios::binary) << text;
  }
  static std::vector<std::string> pack_folder_names() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(mcp_packs_dir(), ec)) names.push_back(item.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::vector<std::string> names_of(const std::vector<config::McpServerConfig>& servers) {
    std::vector<std::string> names;
    for (const auto& server : servers) names.push_back(server.name + "=" + server.command + server.url);
    return names;
  }
  // The last line of the execution audit.
  static nlohmann::json last_pack_audit() {
    std::ifstream in(sandbox::exec_audit_path());
    std::string line, last;
    while (std::getline(in, line))
      if (!line.empty()) last = line;
    return nlohmann::json::parse(last);
  }
};

TEST_F(McpPacksTest, WithoutAFolderNothingIsListedLoadedOrAdded) {
  EXPECT_TRUE(list_mcp_packs().empty());
  EXPECT_TRUE(load_pack_servers().empty());
  config::McpServerConfig configured{.name = "mine", .command = "node"};
  EXPECT_EQ(names_of(merge_pack_servers({configured})), (std::vector<std::string>{"mine=node"}));
}

TEST_F(McpPacksTest, LoadsOnlyPackFilesWithUsableEntriesAndTheFirstNameWins) {
  put_pack("team.YAML", "servers:\n  - name: github\n    command: gh-mcp\n  - name: blank\n  - name: local\n    command: x\n");
  put_pack("team.txt", "servers:\n  - name: fromtxt\n    command: t\n");
  put_pack(".yaml", "servers:\n  - name: hidden\n    command: h\n");
  put_pack("caps.yaml", "servers:\n  - name: caps\n    url: http://x/mcp\n    transport: SSE\n");
  put_pack("empty.yml", "servers:\n");
  put_pack("nulled.yml", "servers: ~\n");

  auto loaded = names_of(load_pack_servers());
  std::sort(loaded.begin(), loaded.end());
  EXPECT_EQ(loaded, (std::vector<std::string>{"github=gh-mcp", "local=x"}))
      << "txt and .yaml are not loaded, a bad transport and a null list skip their file";

  put_pack("other.json", R"({"servers": [{"name": "github", "url": "http://127.0.0.1:1/mcp"}, {"name": "web", "url": "http://w/mcp"}]})");
  const auto merged = names_of(merge_pack_servers({config::McpServerConfig{.name = "github", .command = "mine"}}));
  EXPECT_EQ(merged.front(), "github=mine") << "a configured entry wins over every pack";
  EXPECT_EQ(std::count_if(merged.begin(), merged.end(), [](const auto& n) { return n.starts_with("github="); }), 1);
  EXPECT_NE(std::find(merged.begin(), merged.end(), "web=http://w/mcp"), merged.end());

  std::vector<std::string> listed;
  for (const auto& entry : list_mcp_packs()) {
    EXPECT_EQ(entry.begin().key(), "file") << "members in the listing's order";
    EXPECT_EQ(entry.at("path"), (mcp_packs_dir() / entry.at("file").get<std::string>()).string());
    listed.push_back(fmt::format("{}:{}", entry.at("file").get<std::string>(), entry.at("servers").dump()));
  }
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{
                        R"(.yaml:["hidden"])", R"(caps.yaml:[])", R"(empty.yml:[])", R"(nulled.yml:[])",
                        R"(other.json:["github","web"])", R"(team.YAML:["github","blank","local"])",
                        R"(team.txt:["fromtxt"])"}));
}

TEST_F(McpPacksTest, InstallsLocalFilesAndRefusesWhatIsNoPack) {
  const zelt::testing::ScopedTempDir source;
  const auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(source.path() / name, std::ios::binary) << text;
    return (source.path() / name).string();
  };
  const std::string good = write("a.yaml", "servers:\n  - name: a\n    command: node\n");
  EXPECT_EQ(install_mcp_pack("  " + good + " ", {}),
            fmt::format("已安装 MCP 包 `a.yaml` → {}。请重连 MCP。", (mcp_packs_dir() / "a.yaml").string()));
  EXPECT_EQ(last_pack_audit().at("kind"), "mcp_pack_install");
  EXPECT_EQ(last_pack_audit().at("name"), "a.yaml");

  struct Case {
    std::string source;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"  ", "用法：指定 URL 或本地 yaml/json/zip 路径"},
      {"HTTP://127.0.0.1/p.yaml", "找不到包：HTTP://127.0.0.1/p.yaml"},
      {source.path().string(), "找不到包：" + source.path().string()},
      {write("notes.md", "just notes"), "内容不像 MCP pack（需含 servers）"},
      {write("bad.yaml", "servers:\n  - command: x\n"), "servers[0]: missing field `name` at line 2 column 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(install_mcp_pack(c.source, {}), std::unexpected(c.error));
  }
  EXPECT_EQ(pack_folder_names(), (std::vector<std::string>{"a.yaml", "bad.yaml"})) << "an unreadable pack stays written";
}

TEST_F(McpPacksTest, ZipArchivesInstallTheirPackEntriesInOrder) {
  const std::string zip = zelt::testing::zip_archive_bytes({
      {"dir/", ""},
      {"dir/a.yaml", "servers:\n  - name: a\n    command: node\n"},
      {".hidden.yaml", "servers: []\n"},
      {"readme.md", "servers"},
      {"b.json", R"({"servers": [{"name": "b", "url": "http://127.0.0.1:9/mcp"}]})"},
  });
  const zelt::testing::ScopedTempDir source;
  { std::ofstream(source.path() / "packs.zip", std::ios::binary) << zip; }
  EXPECT_EQ(install_mcp_pack((source.path() / "packs.zip").string(), {}), "已安装 MCP 包 2 个：a.yaml, b.json。请重连 MCP。");
  EXPECT_EQ(last_pack_audit().at("name"), "a.yaml,b.json");
  EXPECT_EQ(last_pack_audit().at("detail"), "zip");
  EXPECT_EQ(pack_folder_names(), (std::vector<std::string>{"a.yaml", "b.json"}));

  fs::remove_all(mcp_packs_dir());
  const std::string broken = zelt::testing::zip_archive_bytes({
      {"first.yaml", "servers:\n  - name: first\n    command: node\n"},
      {"second.yaml", "servers:\n  - command: node\n"},
  });
  { std::ofstream(source.path() / "broken.zip", std::ios::binary) << broken; }
  EXPECT_EQ(install_mcp_pack((source.path() / "broken.zip").string(), {}),
            std::unexpected(std::string("servers[0]: missing field `name` at line 2 column 5")));
  EXPECT_EQ(pack_folder_names(), (std::vector<std::string>{"first.yaml"})) << "no trial file is left";

  fs::remove_all(mcp_packs_dir());
  const std::string big = zelt::testing::zip_archive_bytes({{"big.yaml", "servers: []\n" + std::string(3 << 20, '#')}});
  { std::ofstream(source.path() / "big.zip", std::ios::binary) << big; }
  EXPECT_EQ(install_mcp_pack((source.path() / "big.zip").string(), {}, {.max_bytes = 1 << 20}),
            std::unexpected(std::string("zip: 条目 `big.yaml` 超过 1 MiB")));
  EXPECT_EQ(pack_folder_names(), std::vector<std::string>{});
}

TEST_F(McpPacksTest, DownloadsNameTheFileFromTheAddressAndAreBounded) {
  ScriptedHttpServer server;
  const std::vector<std::string> allow = {"127.0.0.1"};
  struct Case {
    std::string path;
    ScriptedResponse response;
    std::string file;
  };
  std::vector<Case> cases;
  cases.push_back({"/p/tools", ScriptedResponse::json(200, R"({"servers": []})"), "tools.json"});
  cases.push_back({"/p/tools", ScriptedResponse::text(200, "servers: []\n"), "tools.yaml"});
  cases.push_back({"/p/tools.yml", ScriptedResponse::text(200, "servers: []\n"), "tools.yml"});
  cases.push_back({"/p/", ScriptedResponse::text(200, "servers: []\n"), ".yaml"});
  for (auto& c : cases) {
    SCOPED_TRACE(c.file);
    fs::remove_all(mcp_packs_dir());
    server.push(std::move(c.response));
    EXPECT_EQ(install_mcp_pack(server.url(c.path), allow),
              fmt::format("已安装 MCP 包 `{}` → {}。请重连 MCP。", c.file, (mcp_packs_dir() / c.file).string()));
    EXPECT_EQ(pack_folder_names(), std::vector<std::string>{c.file});
  }
  fs::remove_all(mcp_packs_dir());
  server.push(ScriptedResponse::text(404, "gone"));
  EXPECT_EQ(install_mcp_pack(server.url("/p/x.yaml"), allow), std::unexpected(std::string("HTTP 404 Not Found")));
  server.push(ScriptedResponse::text(200, "servers: []\n" + std::string(2 << 20, '#')));
  EXPECT_EQ(install_mcp_pack(server.url("/p/big.yaml"), allow, {.max_bytes = 1 << 20}),
            std::unexpected(std::string("下载失败: 超过 1 MiB 上限")));
  const auto refused = install_mcp_pack(server.url("/p/x.yaml"), {});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("下载失败: ")) << refused.error();
  EXPECT_EQ(pack_folder_names(), std::vector<std::string>{}) << "nothing is written for a failed download";
}

}  // namespace
}  // namespace zelt::mcp
