// The plugin market in a temporary data folder: the built-in entry, the local index and a remote
// one served on loopback, the install forms (built-in, source folder, downloaded manifest, zip
// package) with their refusals, and the listing text and JSON with their installed marks.
#include "ai/mcp/plugins/plugin_market.hpp"

#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/mcp/plugins/plugin_install_steps.hpp"
#include "ai/mcp/plugins/plugin_settings.hpp"
#include "ai/mcp/plugins/plugin_test_support.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/record_reads.hpp"
#include "base/testing/zip_bytes.hpp"

namespace zelt::mcp {
namespace {

namespace fs = std::filesystem;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using zelt::testing::ScopedEnv;

class PluginMarket : public testing::PluginTest {
 protected:
  void put_index(std::string_view text) { zelt::testing::write_file(market_index_path(), text); }
  std::vector<std::string> market_ids(const MarketAccess& access = {}) {
    std::vector<std::string> ids;
    for (const auto& entry : market_entries(access)) ids.push_back(entry.id + "@" + entry.version);
    return ids;
  }
  fs::path target(std::string_view id) const { return plugin_tools_dir() / std::string(id); }
  // The names in the plugin tools folder, staging folders included.
  std::vector<std::string> tools_folder_names() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(plugin_tools_dir(), ec)) names.push_back(entry.path().filename());
    std::ranges::sort(names);
    return names;
  }
  std::vector<std::string> files_of(std::string_view id) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(target(id))) names.push_back(entry.path().filename());
    std::ranges::sort(names);
    return names;
  }
  const MarketAccess loopback_{.allowlist = {"127.0.0.1"}};
};

TEST_F(PluginMarket, TheIndexRecordsReadByTheirDeclarations) {
  const struct {
    const char* text;
    std::optional<MarketIndex> expected;
    const char* error;
  } cases[] = {
      {"{}", MarketIndex{}, ""},
      {R"({"other": 1})", MarketIndex{}, ""},
      {R"({"plugins": [{"id": "a", "name": "A", "description": "d", "source": "builtin:x"}]})",
       MarketIndex{{{"a", "A", "d", "1.0.0", "builtin:x"}}}, ""},
      {R"({"plugins": [["a", "A", "d", "2.0", "file:/p"]]})", MarketIndex{{{"a", "A", "d", "2.0", "file:/p"}}}, ""},
      {R"({"plugins": [["a", "A", "d", "2.0"]]})", std::nullopt,
       "invalid length 4, expected struct MarketEntry with 5 elements at line 1 column 35"},
      {R"({"plugins": [{"id": "a", "description": "d"}]})", std::nullopt, "missing field `name` at line 1 column 44"},
      {R"({"plugins": [], "plugins": []})", std::nullopt, "duplicate field `plugins` at line 1 column 25"},
      {R"({"plugins": null})", std::nullopt, "invalid type: null, expected a sequence at line 1 column 16"},
      {"[]", MarketIndex{}, ""},
      {"{} {}", std::nullopt, "trailing characters at line 1 column 4"},
      {"7", std::nullopt, "invalid type: integer `7`, expected struct MarketIndex at line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    zelt::testing::expect_read_or_refusal(record::from_text<MarketIndex>(c.text), c.expected, c.error);
  }
}

TEST_F(PluginMarket, TheLocalIndexFollowsTheBuiltInEntryAndCannotReplaceIt) {
  EXPECT_EQ(market_ids(), std::vector<std::string>{"echo-demo@1.0.0"});
  const struct {
    const char* label;
    const char* index;
    std::vector<std::string> ids;
  } cases[] = {
      {"entries in file order, the first of one id kept",
       R"({"plugins": [{"id": "echo-demo", "name": "n", "description": "d", "source": "builtin:x"},
                       {"id": "b", "name": "n", "description": "d", "version": "2", "source": "s"},
                       {"id": "a", "name": "n", "description": "d", "source": "s"},
                       {"id": "b", "name": "n", "description": "d", "version": "3", "source": "s"}]})",
       {"echo-demo@1.0.0", "b@2", "a@1.0.0"}},
      {"an array root of entry objects", R"([{"id": "a", "name": "n", "description": "d", "source": "s"}])",
       {"echo-demo@1.0.0"}},
      {"one entry without source", R"({"plugins": [{"id": "a", "name": "n", "description": "d", "source": "s"},
                                                  {"id": "b", "name": "n", "description": "d"}]})",
       {"echo-demo@1.0.0"}},
      {"no JSON", "plugins: []", {"echo-demo@1.0.0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    put_index(c.index);
    EXPECT_EQ(market_ids(), c.ids);
  }
}

TEST_F(PluginMarket, TheRemoteIndexAddsWhatTheLocalOneLacks) {
  put_index(R"({"plugins": [{"id": "shared", "name": "local", "description": "d", "source": "builtin:x"}]})");
  ScriptedHttpServer server;
  server.push(ScriptedResponse::json(200, R"({"plugins": [
      {"id": "shared", "name": "remote", "description": "d", "source": "https://x/a.toml"},
      {"id": "echo-demo", "name": "remote", "description": "d", "source": "https://x/b.toml"},
      {"id": "weather", "name": "w", "description": "Weather", "version": "0.3", "source": "https://x/w.toml"}]})"));
  ScopedEnv market("ZELT_PLUGIN_MARKET_URL", "  " + server.url("/index.json") + " ");
  const auto entries = market_entries(loopback_);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].name, "local");
  EXPECT_EQ(entries[2].id, "weather");
  EXPECT_EQ(server.requests().at(0).target, "/index.json");

  // The address guard refuses loopback unless allow-listed; an index that does not read, and one
  // that does not answer in time, leave the local market.
  EXPECT_EQ(market_ids().size(), 2u);
  server.push(ScriptedResponse::json(200, R"({"plugins": [{"id": "x"}]})"));
  EXPECT_EQ(market_ids(loopback_).size(), 2u);
  auto gate = std::make_shared<http::testing::Gate>();
  ScriptedResponse silent = ScriptedResponse::json(200, R"({"plugins": []})");
  silent.before_head.push_back(http::testing::WaitFor{gate});
  server.push(std::move(silent));
  MarketAccess impatient = loopback_;
  impatient.index_timeout = std::chrono::seconds(1);
  EXPECT_EQ(market_ids(impatient).size(), 2u);
  gate->open();
  // A settings file that does not read fails closed: no market address.
  zelt::testing::write_file(plugin_settings_path(), "{");
  ScopedEnv no_variable("ZELT_PLUGIN_MARKET_URL", std::nullopt);
  EXPECT_EQ(market_ids(loopback_).size(), 2u);
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(PluginMarket, TheBuiltInExampleInstallsOnceByIdOrName) {
  EXPECT_EQ(builtin_echo_manifest().size(), 255u);
  const fs::path folder = target("echo-demo");
  EXPECT_EQ(install_plugin_from_market(" echo_demo "),
            "已安装 `echo-demo` → " + folder.string() + "。执行 /tools reload。");
  EXPECT_EQ(zelt::testing::read_file(folder / "plugin.toml"), builtin_echo_manifest());
  zelt::testing::write_file(folder / "plugin.toml", "changed by the user");
  EXPECT_EQ(install_plugin_from_market("echo-demo"),
            "插件 `echo-demo` 已存在于 " + folder.string() + "（可用 /tools reload）");
  EXPECT_EQ(zelt::testing::read_file(folder / "plugin.toml"), "changed by the user");

  fs::remove_all(folder);
  ASSERT_TRUE(install_plugin_from_market("echo-demo"));
  const auto loaded = load_plugin_tools();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].name, "echo_demo");
  EXPECT_EQ(loaded[0].command_template, "echo {{text}}");
  EXPECT_EQ(loaded[0].parameters,
            nlohmann::json::parse(R"({"type":"object","properties":{"text":{"type":"string"}},"required":["text"]})"));
}

TEST_F(PluginMarket, EntriesThatDoNotInstall) {
  zelt::testing::ScopedTempDir source;
  zelt::testing::write_file(source.path() / "readme.md", "no manifest here");
  put_index(fmt::format(R"({{"plugins": [
      {{"id": "ftp", "name": "n", "description": "d", "source": "ftp://example.test/p.toml"}},
      {{"id": "other-builtin", "name": "n", "description": "d", "source": "builtin:other"}},
      {{"id": "gone", "name": "n", "description": "d", "source": "file:{0}/missing"}},
      {{"id": "bare", "name": "n", "description": "d", "source": "file:{0}"}},
      {{"id": "../escape", "name": "n", "description": "d", "source": "builtin:echo-demo"}}]}})",
                        source.path().string()));
  const struct {
    const char* argument;
    std::string error;
  } cases[] = {
      {"   ", "用法：/tools install <市场 id 或 URL>"},
      {"nothing", "市场中未找到 `nothing`，先 /tools market"},
      {"ECHO-DEMO", "市场中未找到 `ECHO-DEMO`，先 /tools market"},
      {"ftp", "不支持的 source：ftp://example.test/p.toml"},
      {"other-builtin", "未知内置插件 `other`"},
      {"gone", "源目录不存在：" + source.path().string() + "/missing"},
      {"bare", "源目录缺少 plugin.toml"},
      {"../escape", "插件 id `../escape` 非法（只允许字母/数字/-/_）"},
      {"HTTP://example.test/p.toml", "市场中未找到 `HTTP://example.test/p.toml`，先 /tools market"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(install_plugin_from_market(c.argument), std::unexpected(c.error));
  }
  EXPECT_TRUE(tools_folder_names().empty()) << "no refused install creates a folder";
}

TEST_F(PluginMarket, ASourceFolderGivesItsDirectFiles) {
  zelt::testing::ScopedTempDir source;
  zelt::testing::write_file(source.path() / "plugin.toml", manifest("copied", "sh run.sh"));
  zelt::testing::write_file(source.path() / "run.sh", "echo hi\n");
  zelt::testing::write_file(source.path() / "lib" / "inner.sh", "nested\n");
  fs::create_symlink(source.path() / "run.sh", source.path() / "link.sh");
  put_index(fmt::format(R"({{"plugins": [{{"id": "copied", "name": "n", "description": "d", "source": "file:{}"}}]}})",
                        source.path().string()));
  EXPECT_EQ(install_plugin_from_market("copied"),
            "已从 " + source.path().string() + " 安装 `copied`。执行 /tools reload。");
  EXPECT_EQ(files_of("copied"), (std::vector<std::string>{"plugin.toml", "run.sh"}));
}

TEST_F(PluginMarket, DownloadedManifestsInstallUnderTheAddressesId) {
  ScriptedHttpServer server;
  const std::string toml = manifest("echo", "echo {{text}}");
  server.push(ScriptedResponse::text(200, toml));
  EXPECT_EQ(install_plugin_from_market(server.url("/dl/echo.toml"), loopback_),
            "已从 URL 安装 `echo` → " + target("echo").string() + "。执行 /tools reload。");
  EXPECT_EQ(zelt::testing::read_file(target("echo") / "plugin.toml"), toml);

  // A web page is neither a manifest nor a package: the installed plugin stays as it was.
  server.push(ScriptedResponse::text(200, "<html>name = x</html>", "text/html"));
  EXPECT_EQ(install_plugin_from_url(server.url("/echo.toml"), std::nullopt, loopback_),
            std::unexpected(std::string("仅支持 plugin.toml 文本或含 plugin.toml 的 zip 包")));
  EXPECT_EQ(zelt::testing::read_file(target("echo") / "plugin.toml"), toml);
  // A second manifest of that id replaces it.
  const std::string newer = manifest("echo", "echo again {{text}}");
  server.push(ScriptedResponse::text(200, newer));
  ASSERT_TRUE(install_plugin_from_url(server.url("/echo.toml"), std::nullopt, loopback_));
  EXPECT_EQ(zelt::testing::read_file(target("echo") / "plugin.toml"), newer);

  server.push(ScriptedResponse::text(200, toml));
  EXPECT_EQ(install_plugin_from_url(server.url("/plugins/"), std::nullopt, loopback_),
            std::unexpected(std::string("无法从 URL 推断插件 id")));
  server.push(ScriptedResponse::text(404, "missing"));
  EXPECT_EQ(install_plugin_from_url(server.url("/gone.toml"), std::nullopt, loopback_),
            std::unexpected(std::string("HTTP 404 Not Found")));
  EXPECT_EQ(server.requests().size(), 5u) << "the id is asked of the address after the download";
  EXPECT_EQ(install_plugin_from_url("ftp://x/p.toml", std::nullopt, loopback_),
            std::unexpected(std::string("MCP url 须为 http:// 或 https://")));
  EXPECT_EQ(tools_folder_names(), std::vector<std::string>{"echo"});
}

TEST_F(PluginMarket, ZipPackagesInstallFlatOrLeaveNothingBehind) {
  using Entries = std::vector<std::pair<std::string, std::string>>;
  const std::string toml = manifest("zipped", "python3 run.py {{x}}");
  const auto good = zelt::testing::zip_archive_bytes(Entries{{"pkg/", ""},
                                                             {"pkg/plugin.toml", toml},
                                                             {"pkg/run.py", "print(1)\n"},
                                                             {"pkg/.hidden", "x"},
                                                             {"pkg/my file.txt", "x"},
                                                             {"pkg/sub/", ""}});
  EXPECT_EQ(install_plugin_from_zip(good, "zipped", "https://example.test/zipped.zip"),
            "已从 zip 安装 `zipped` → " + target("zipped").string() + "。执行 /tools reload。");
  EXPECT_EQ(files_of("zipped"), (std::vector<std::string>{"plugin.toml", "run.py"}));
  EXPECT_EQ(zelt::testing::read_file(target("zipped") / "plugin.toml"), toml);
  EXPECT_EQ(install_plugin_from_zip(good, "zipped", "https://example.test/zipped.zip"),
            "插件 `zipped` 已存在于 " + target("zipped").string() + "（可用 /tools reload）");

  const struct {
    const char* label;
    std::string bytes;
    std::string error;
  } refused[] = {
      {"a climbing path", zelt::testing::zip_archive_bytes(Entries{{"plugin.toml", toml}, {"../evil.sh", "x"}}),
       "zip 含非法路径"},
      {"a path climbing later", zelt::testing::zip_archive_bytes(Entries{{"plugin.toml", toml}, {"a/../../evil.sh", "x"}}),
       "zip 含非法路径"},
      {"an absolute path", zelt::testing::zip_archive_bytes(Entries{{"/etc/evil", "x"}}), "zip 含非法路径"},
      {"no manifest", zelt::testing::zip_archive_bytes(Entries{{"pkg/run.py", "x"}, {"pkg/manifest.toml", toml}}),
       "zip 内未找到 plugin.toml"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(install_plugin_from_zip(c.bytes, "other", "https://example.test/other.zip"), std::unexpected(c.error));
    EXPECT_EQ(tools_folder_names(), std::vector<std::string>{"zipped"}) << "no staging folder is left";
  }
  const auto broken = install_plugin_from_zip("PK\x03\x04 not really", "other", "https://example.test/other.zip");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("zip: ")) << broken.error();
  EXPECT_EQ(tools_folder_names(), std::vector<std::string>{"zipped"});

  // Through a download: the body's first bytes decide.
  ScriptedHttpServer server;
  server.push(ScriptedResponse::text(200, zelt::testing::zip_archive_bytes(Entries{{"plugin.toml", toml}}),
                                     "application/zip"));
  EXPECT_EQ(install_plugin_from_url(server.url("/pack.toml.zip"), std::nullopt, loopback_),
            "已从 zip 安装 `pack-toml` → " + target("pack-toml").string() + "。执行 /tools reload。");
}

// What installs killed by the system (kill -9) leave: a plugin folder without its manifest, and
// staging folders. Neither stands in the way of the next install, which clears the staging folders
// of installs no longer running.
TEST_F(PluginMarket, WhatKilledInstallsLeftDoesNotStandInTheWay) {
  using Entries = std::vector<std::pair<std::string, std::string>>;
  zelt::testing::ScopedTempDir source;
  zelt::testing::write_file(source.path() / "plugin.toml", manifest("copied", "sh run.sh"));
  zelt::testing::write_file(source.path() / "run.sh", "echo hi\n");
  put_index(fmt::format(R"({{"plugins": [{{"id": "copied", "name": "n", "description": "d", "source": "file:{}"}}]}})",
                        source.path().string()));
  fs::create_directories(target("echo-demo"));
  zelt::testing::write_file(target("copied") / "run.sh", "half a copy");
  zelt::testing::write_file(target("zipped") / "plugin.toml.part", "x");
  zelt::testing::write_file(plugin_tools_dir() / ".tmp-zipped-killed" / "plugin.toml", "x");

  EXPECT_EQ(install_plugin_from_market("echo-demo"),
            "已安装 `echo-demo` → " + target("echo-demo").string() + "。执行 /tools reload。");
  EXPECT_EQ(zelt::testing::read_file(target("echo-demo") / "plugin.toml"), builtin_echo_manifest());
  EXPECT_EQ(install_plugin_from_market("copied"),
            "已从 " + source.path().string() + " 安装 `copied`。执行 /tools reload。");
  EXPECT_EQ(files_of("copied"), (std::vector<std::string>{"plugin.toml", "run.sh"}));
  EXPECT_EQ(zelt::testing::read_file(target("copied") / "run.sh"), "echo hi\n");
  const auto zip = zelt::testing::zip_archive_bytes(Entries{{"plugin.toml", manifest("zipped", "true")}});
  EXPECT_EQ(install_plugin_from_zip(zip, "zipped", "https://example.test/zipped.zip"),
            "已从 zip 安装 `zipped` → " + target("zipped").string() + "。执行 /tools reload。");
  EXPECT_EQ(files_of("zipped"), std::vector<std::string>{"plugin.toml"});
  EXPECT_EQ(tools_folder_names(), (std::vector<std::string>{"copied", "echo-demo", "zipped"}))
      << "the killed install's staging folder and the replaced folders are gone";

  // While an install runs (it holds the staging lock), only staging folders older than the bound go.
  {
    auto live = base::FileLock::lock_shared(data_.path() / "ai" / "plugins" / ".tools-staging.lock");
    ASSERT_TRUE(live);
    zelt::testing::write_file(plugin_tools_dir() / ".tmp-live-running" / "plugin.toml", "x");
    zelt::testing::write_file(plugin_tools_dir() / ".tmp-old-stuck" / "plugin.toml", "x");
    fs::last_write_time(plugin_tools_dir() / ".tmp-old-stuck", fs::file_time_type::clock::now() - std::chrono::hours(2));
    ASSERT_TRUE(install_plugin_from_zip(zip, "second", "https://example.test/second.zip"));
    EXPECT_EQ(tools_folder_names(), (std::vector<std::string>{".tmp-live-running", "copied", "echo-demo", "second", "zipped"}));
  }
  ASSERT_TRUE(install_plugin_from_zip(zip, "third", "https://example.test/third.zip"));
  EXPECT_EQ(tools_folder_names(), (std::vector<std::string>{"copied", "echo-demo", "second", "third", "zipped"}));
}

// Two installs of one id at once: the first placed wins whole, the second stands down as installed.
TEST_F(PluginMarket, TheSecondStagingOfAnIdFindsItInstalled) {
  auto first = PluginStaging::create("twice");
  ASSERT_TRUE(first);
  std::optional<PluginStaging> second;
  {
    auto made = PluginStaging::create("twice");
    ASSERT_TRUE(made);
    second.emplace(std::move(*made));
  }
  zelt::testing::write_file(first->path() / "plugin.toml", "first");
  zelt::testing::write_file(second->path() / "plugin.toml", "second");
  EXPECT_EQ(first->place(target("twice")), PluginStaging::Placed::Done);
  EXPECT_EQ(second->place(target("twice")), PluginStaging::Placed::AlreadyInstalled);
  EXPECT_EQ(zelt::testing::read_file(target("twice") / "plugin.toml"), "first");
  const fs::path left = second->path();
  second.reset();
  EXPECT_FALSE(fs::exists(left)) << "a staging folder not placed goes with its install";
  EXPECT_EQ(tools_folder_names(), std::vector<std::string>{"twice"});
}

TEST_F(PluginMarket, TheListingMarksThePluginsThatLoad) {
  put_index(R"({"plugins": [{"id": "broken", "name": "b", "description": "Broken one", "version": "0.1", "source": "builtin:x"},
                            {"id": "other", "name": "o", "description": "Other", "source": "builtin:y"}]})");
  ASSERT_TRUE(install_plugin_from_market("echo-demo"));
  put_plugin("broken", "name = 1\n");
  EXPECT_EQ(market_listing_text(),
            "插件市场：\n"
            "✅ `echo-demo` — Echo a message (example ToolPlugin) (1.0.0)\n    /tools install echo-demo\n"
            "· `broken` — Broken one (0.1)\n    /tools install broken\n"
            "· `other` — Other (1.0.0)\n    /tools install other\n"
            "安装后执行 /tools reload。");
  const auto listed = nlohmann::json::parse(market_plugins_json());
  EXPECT_EQ(listed["count"], 3);
  ASSERT_EQ(listed["plugins"].size(), 3u);
  EXPECT_EQ(listed["plugins"][0],
            (nlohmann::json{{"id", "echo-demo"}, {"name", "echo_demo"}, {"description", "Echo a message (example ToolPlugin)"},
                            {"version", "1.0.0"}, {"source", "builtin:echo-demo"}, {"installed", true}}));
  EXPECT_EQ(listed["plugins"][1]["installed"], false);
  EXPECT_TRUE(market_plugins_json().starts_with(R"({"plugins":[{"id":"echo-demo","name":"echo_demo",)"));
}

}  // namespace
}  // namespace zelt::mcp
