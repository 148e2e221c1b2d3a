#include "ai/browser/browser_helper.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "ai/browser/browser_fallback.hpp"
#include "ai/browser/browser_testing.hpp"
#include "base/program_lookup.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::browser {
namespace {

using nlohmann::json;
using testing::MockHelper;

class HelperExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("ZELT_BROWSER_HELPER");
    close_browser_helper();
  }
  void TearDown() override { close_browser_helper(); }

  static config::BrowserSettings settings_for(const MockHelper& helper) {
    config::BrowserSettings settings;
    settings.helper_script = helper.script().string();
    return settings;
  }
  testing::ProgramFolderWithoutHelper no_helper_beside_program_;
};

TEST_F(HelperExchangeTest, ReplyEnvelopesAreReadAsTheProtocolSays) {
  // The reply text is taken from the request, so one helper serves every case.
  MockHelper helper("return req.raw + '\\n';");
  const auto settings = settings_for(helper);
  struct Case {
    const char* name;
    std::string raw;
    std::optional<json> reply;
    std::string error;
  };
  const Case cases[] = {
      {"blanks and a carriage return around the line", "  {\"ok\":true,\"url\":\"u\"} \r", json{{"ok", true}, {"url", "u"}}, ""},
      {"ok false without error", "{\"ok\":false}", std::nullopt, "Playwright 错误"},
      {"ok false with a non-string error", "{\"ok\":false,\"error\":3}", std::nullopt, "Playwright 错误"},
      {"ok false with error", "{\"ok\":false,\"error\":\"页面崩溃\"}", std::nullopt, "页面崩溃"},
      {"ok as the string false is a success", "{\"ok\":\"false\"}", json{{"ok", "false"}}, ""},
      {"a reply that is not an object comes back unchanged", "[1,2]", json::array({1, 2}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = send_helper_request(settings, json{{"cmd", "text"}, {"raw", c.raw}});
    if (c.reply) {
      ASSERT_TRUE(reply.has_value()) << reply.error();
      EXPECT_EQ(*reply, *c.reply);
    } else {
      ASSERT_FALSE(reply.has_value());
      EXPECT_EQ(reply.error(), c.error);
    }
  }
  // One helper answered every case: a failed reply does not close it.
  EXPECT_EQ(helper.starts(), 1u);
}

TEST_F(HelperExchangeTest, AReplyThatIsNotJsonIsAnErrorAndTheHelperStays) {
  MockHelper helper("return count === 1 ? 'not json\\n' : " + testing::reply_line(json{{"ok", true}}) + ";");
  const auto settings = settings_for(helper);
  auto first = send_helper_request(settings, json{{"cmd", "text"}});
  ASSERT_FALSE(first.has_value());
  EXPECT_TRUE(first.error().starts_with("JSON 解析失败: ")) << first.error();
  EXPECT_TRUE(send_helper_request(settings, json{{"cmd", "text"}}).has_value());
  EXPECT_EQ(helper.starts(), 1u);
}

TEST_F(HelperExchangeTest, AHelperThatExitsAfterOneReplyIsRestartedWithinTheExchange) {
  MockHelper helper("process.stdout.write(JSON.stringify({ok: true, pid: process.pid}) + '\\n', () => process.exit(0));");
  const auto settings = settings_for(helper);
  auto first = send_helper_request(settings, json{{"cmd", "text"}});
  ASSERT_TRUE(first.has_value()) << first.error();
  auto second = send_helper_request(settings, json{{"cmd", "text"}});
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_NE((*first)["pid"], (*second)["pid"]);
  EXPECT_EQ(helper.starts(), 2u);
}

TEST_F(HelperExchangeTest, AHelperFloodingItsErrorOutputKeepsAnswering) {
  // Four megabytes a request: far past a pipe's buffer, so an undrained error pipe would stall the
  // helper before its reply.
  MockHelper helper("process.stderr.write('e'.repeat(4 << 20)); return JSON.stringify({ok: true, n: count}) + '\\n';");
  const auto settings = settings_for(helper);
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    auto reply = send_helper_request(settings, json{{"cmd", "text"}});
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ((*reply)["n"], n);
  }
  EXPECT_EQ(helper.starts(), 1u);
}

// Whether `fd` is still an open descriptor of this process.
bool helper_fd_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(HelperErrorDrain, ReadsToTheEndOrTheFirstErrorAndClosesTheHandle) {
  // A writer that sends megabytes and closes: every byte is taken, then the drain returns.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::size_t written = 0;
  std::thread writer([&] {
    const std::string block(65536, 'x');
    for (int i = 0; i < 64; ++i) {
      const ssize_t n = ::write(fds[1], block.data(), block.size());
      if (n > 0) written += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
  });
  drain_pipe_to_end(platform::UniqueFd(fds[0]));
  writer.join();
  EXPECT_EQ(written, std::size_t{64} * 65536);
  EXPECT_FALSE(helper_fd_open(fds[0]));

  // A child that exited at once: the first read sees the end.
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[1]);
  drain_pipe_to_end(platform::UniqueFd(fds[0]));
  EXPECT_FALSE(helper_fd_open(fds[0]));

  // A handle that cannot be read (a folder): the error ends the drain quietly.
  zelt::testing::ScopedTempDir folder;
  const int dir_fd = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir_fd, 0);
  drain_pipe_to_end(platform::UniqueFd(dir_fd));
  EXPECT_FALSE(helper_fd_open(dir_fd));
}

TEST_F(HelperExchangeTest, AnEmptyFirstLineRestartsAndResends) {
  // Only the first process prints an empty line; the one started after it answers.
  MockHelper helper(
      "if (!fs.existsSync(state.dir + 'blank-sent')) { fs.writeFileSync(state.dir + 'blank-sent', ''); return '\\n'; }\n"
      "return JSON.stringify({ok: true, cmd: req.cmd}) + '\\n';");
  auto reply = send_helper_request(settings_for(helper), json{{"cmd", "snapshot"}});
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ((*reply)["cmd"], "snapshot");
  EXPECT_EQ(helper.starts(), 2u);
  // The request was sent to each process.
  std::size_t snapshots = 0;
  for (const auto& request : helper.requests()) snapshots += request["cmd"] == "snapshot";
  EXPECT_EQ(snapshots, 2u);
}

TEST_F(HelperExchangeTest, AHelperThatNeverAnswersIsClosedAtTheBound) {
  MockHelper helper("return undefined;");
  auto reply = send_helper_request(settings_for(helper), json{{"cmd", "navigate"}, {"timeout_ms", 400}},
                                   ExchangeOptions{.reply_margin = std::chrono::milliseconds(100)});
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "Playwright 子进程无响应（请确认已 npm i playwright）");
  // Closed and started afresh once, as for an empty reply; each closed helper was told to close.
  EXPECT_EQ(helper.starts(), 2u);
}

TEST_F(HelperExchangeTest, AMissingScriptStartsNothing) {
  zelt::testing::ScopedTempDir dir;
  config::BrowserSettings settings;
  settings.helper_script = (dir.path() / "absent.mjs").string();
  auto reply = send_helper_request(settings, json{{"cmd", "text"}});
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "未找到 browser-playwright.mjs（请运行 bash scripts/setup-browser.sh 或配置 browser.helper_script）");
}

TEST_F(HelperExchangeTest, TwoSessionsAreServedOneAfterTheOther) {
  // A slow helper: each reply names its request and comes a while later.
  MockHelper helper(
      "await new Promise((r) => setTimeout(r, 150));\n"
      "return JSON.stringify({ok: true, id: req.id}) + '\\n';");
  const auto settings = settings_for(helper);
  std::expected<json, std::string> replies[2];
  std::thread a([&] { replies[0] = send_helper_request(settings, json{{"cmd", "text"}, {"id", 0}}); });
  std::thread b([&] { replies[1] = send_helper_request(settings, json{{"cmd", "text"}, {"id", 1}}); });
  a.join();
  b.join();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(replies[i].has_value()) << replies[i].error();
    EXPECT_EQ((*replies[i])["id"], i);
  }
  EXPECT_EQ(helper.starts(), 1u);
}

TEST_F(HelperExchangeTest, TheLocalStartSetsTheHelpersEnvironment) {
  MockHelper helper(
      "return JSON.stringify({ok: true, headless: process.env.HEADLESS, cwd: process.cwd(),"
      " channel: process.env.PLAYWRIGHT_CHANNEL ?? null, browsers: process.env.PLAYWRIGHT_BROWSERS_PATH ?? null}) + '\\n';");
  ::unsetenv("PLAYWRIGHT_CHANNEL");
  auto settings = settings_for(helper);
  settings.headless = false;
  auto reply = send_helper_request(settings, json{{"cmd", "text"}});
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ((*reply)["headless"], "0");
  EXPECT_EQ((*reply)["cwd"], std::filesystem::canonical(helper.folder()).string());
  EXPECT_EQ((*reply)["channel"], "msedge");
  EXPECT_EQ((*reply)["browsers"], nullptr);
}

// Readiness and the script search.

class HelperLocationTest : public ::testing::Test {
 protected:
  // The program's folder is an empty one, so the helper the build puts beside the binaries is
  // not found.
  void SetUp() override {
    ::unsetenv("ZELT_BROWSER_HELPER");
    std::filesystem::create_directories(dir_.path() / "bin");
    set_program_folder_for_testing(dir_.path() / "bin");
  }
  void TearDown() override {
    ::unsetenv("ZELT_BROWSER_HELPER");
    set_program_folder_for_testing(std::nullopt);
  }
  zelt::testing::ScopedTempDir dir_;

  std::filesystem::path write_file(const std::string& relative) {
    const auto path = dir_.path() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "// helper\n";
    return path;
  }
};

TEST_F(HelperLocationTest, TheVariableThenTheSettingIsTakenTrimmedAndAsWritten) {
  const auto from_env = write_file("env/browser-playwright.mjs");
  const auto from_setting = write_file("setting/browser-playwright.mjs");
  // A path with a "." segment shows that the path is not made canonical.
  const std::string setting_as_written = (dir_.path() / "setting/./browser-playwright.mjs").string();
  struct Case {
    const char* name;
    std::optional<std::string> env;
    std::string setting;
    std::string expected;
  };
  const Case cases[] = {
      {"a missing variable file falls to the setting", (dir_.path() / "nothing.mjs").string(),
       "  " + setting_as_written + " \t", setting_as_written},
      {"the variable's file wins", " " + from_env.string() + " ", setting_as_written, from_env.string()},
      {"no variable", std::nullopt, setting_as_written, setting_as_written},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.env) ::setenv("ZELT_BROWSER_HELPER", c.env->c_str(), 1);
    else ::unsetenv("ZELT_BROWSER_HELPER");
    config::BrowserSettings settings;
    settings.helper_script = c.setting;
    auto found = locate_helper_script(settings);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->string(), c.expected);
  }
}

TEST_F(HelperLocationTest, TheProgramsFolderComesBeforeTheDataFolder) {
  config::BrowserSettings settings;
  const auto beside = write_file("bin/scripts/browser-playwright.mjs");
  const auto data = std::filesystem::path(::getenv("ZELT_DATA_DIR")) / "ai" / "scripts" / "browser-playwright.mjs";
  std::filesystem::create_directories(data.parent_path());
  std::ofstream(data) << "// helper\n";
  auto found = locate_helper_script(settings);
  std::filesystem::remove(data);
  EXPECT_EQ(found, std::filesystem::canonical(beside));
}

TEST_F(HelperLocationTest, TheDataFoldersScriptIsTheLastPlaceSearched) {
  config::BrowserSettings settings;
  settings.helper_script = (dir_.path() / "missing.mjs").string();
  const auto data = std::filesystem::path(::getenv("ZELT_DATA_DIR")) / "ai" / "scripts" / "browser-playwright.mjs";
  std::filesystem::create_directories(data.parent_path());
  std::ofstream(data) << "// helper\n";
  auto found = locate_helper_script(settings);
  std::filesystem::remove(data);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, std::filesystem::canonical(data.parent_path()) / "browser-playwright.mjs");
}

TEST_F(HelperLocationTest, AMockPathIsReadyWithoutAProbe) {
  const auto script = write_file("mock/browser-playwright.mjs");
  config::BrowserSettings settings;
  settings.helper_script = script.string();
  EXPECT_TRUE(playwright_ready(settings));
}

// A package folder beside the script whose loading is counted: the probe runs once per path.
TEST_F(HelperLocationTest, TheProbeRunsOncePerScriptPath) {
  struct Case {
    const char* name;
    const char* exports;
    bool available;
  };
  const Case cases[] = {
      {"a package with chromium", "export const chromium = {};", true},
      {"a package without chromium", "export const firefox = {};", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto folder = dir_.path() / "probe" / (c.available ? "with" : "without");
    const auto script = folder / "browser-playwright.mjs";
    const auto package = folder / "node_modules" / "playwright";
    std::filesystem::create_directories(package);
    std::ofstream(script) << "// helper\n";
    std::ofstream(package / "package.json") << R"({"name":"playwright","type":"module","main":"index.js"})";
    const auto counter = folder / "loads.log";
    std::ofstream(package / "index.js") << "import fs from 'node:fs';\nfs.appendFileSync(" << json(counter.string()).dump()
                                        << ", 'x');\n" << c.exports << "\n";
    EXPECT_EQ(helper_node_modules_dir(script), folder / "node_modules");
    EXPECT_EQ(playwright_package_available(script), c.available);
    EXPECT_EQ(playwright_package_available(script), c.available);
    std::ifstream in(counter);
    std::string loads((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(loads, "x");
  }
}

TEST_F(HelperLocationTest, TheStatusReportNamesWhatIsMissing) {
  const auto mock = write_file("mock/browser-playwright.mjs");
  const auto plain = dir_.path() / "plain" / "browser-playwright.mjs";
  std::filesystem::create_directories(plain.parent_path());
  std::ofstream(plain) << "// helper\n";  // no package beside it: the probe fails
  const std::string node = base::augmented_path("node").value_or("—");
  clear_fallback_page_for_testing();
  struct Case {
    const char* name;
    bool enabled;
    bool fallback;
    std::filesystem::path script;
    std::string mode, playwright, package, hint;
  };
  const Case cases[] = {
      {"ready", true, true, mock, "playwright", "true", "true", "就绪"},
      {"disabled still shows what was found", false, true, mock, "disabled", "false", "true",
       "打开设置 browser.enabled=true"},
      {"no package, fallback on", true, true, plain, "fetch_fallback", "false", "false",
       "运行 bash scripts/setup-browser.sh（npm i playwright + Chromium）"},
      {"no package, fallback off", true, false, plain, "disabled", "false", "false",
       "运行 bash scripts/setup-browser.sh（npm i playwright + Chromium）"},
      {"no script", true, true, "", "fetch_fallback", "false", "false",
       "缺少 browser-playwright.mjs（开发树或打包 Resources/scripts）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config::BrowserSettings settings;
    settings.enabled = c.enabled;
    settings.fallback_fetch = c.fallback;
    settings.helper_script = c.script.string();
    EXPECT_EQ(browser_status(settings),
              "browser.enabled=" + std::string(c.enabled ? "true" : "false") + "\nmode=" + c.mode +
                  "\nplaywright=" + c.playwright + "\nhelper_script=" + (c.script.empty() ? std::string("—") : c.script.string()) +
                  "\nplaywright_package=" + c.package + "\nnode=" + node + "\nheadless=true\nfallback_fetch=" +
                  (c.fallback ? "true" : "false") + "\nhint=" + c.hint + "\ncurrent_url=—");
  }
}

}  // namespace
}  // namespace zelt::browser

namespace zelt::browser {
namespace {

// Container mode through a stand-in `docker` first on PATH that runs the mounted helper script
// here with node and logs its command lines.
class HelperContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("ZELT_BROWSER_HELPER");
    close_browser_helper();
    old_path_ = ::getenv("PATH") ? ::getenv("PATH") : "";
    const auto bin = dir_.path() / "bin";
    std::filesystem::create_directories(bin);
    log_ = dir_.path() / "docker.log";
    const auto docker = bin / "docker";
    std::ofstream(docker) << "#!/bin/sh\n"
                             "echo \"$@\" >> '" << log_.string() << "'\n"
                             "if [ \"$1\" = rm ]; then exit 0; fi\n"
                             "script=''\n"
                             "for a in \"$@\"; do case \"$a\" in *:/helper/browser-playwright.mjs:ro) "
                             "script=\"${a%:/helper/browser-playwright.mjs:ro}\";; esac; done\n"
                             "exec '" << base::augmented_path("node").value_or("node") << "' \"$script\"\n";
    std::filesystem::permissions(docker, std::filesystem::perms::owner_all);
    ::setenv("PATH", (bin.string() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    close_browser_helper();
    ::setenv("PATH", old_path_.c_str(), 1);
  }
  std::string docker_log() const {
    std::ifstream in(log_);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  zelt::testing::ScopedTempDir dir_;
  std::filesystem::path log_;
  std::string old_path_;
  testing::ProgramFolderWithoutHelper no_helper_beside_program_;
};

TEST_F(HelperContainerTest, AConfiguredImageRunsTheHelperInAContainer) {
  // A script with no library beside it: ready all the same, nothing local is probed.
  const auto plain = dir_.path() / "plain" / "browser-playwright.mjs";
  std::filesystem::create_directories(plain.parent_path());
  std::ofstream(plain) << "// helper\n";
  config::BrowserSettings settings;
  settings.helper_script = plain.string();
  settings.container_image = "zelt/browser:1";
  EXPECT_TRUE(playwright_ready(settings));
  // The report looks at the local helper only.
  const auto status = browser_status(settings);
  EXPECT_NE(status.find("\nmode=fetch_fallback\nplaywright=false\n"), std::string::npos) << status;

  MockHelper helper("return " + testing::reply_line(json{{"ok", true}}) + ";");
  settings.helper_script = helper.script().string();
  auto reply = send_helper_request(settings, json{{"cmd", "text"}});
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(helper.starts(), 1u);
  const auto started = docker_log();
  EXPECT_TRUE(started.starts_with("run --rm -i --name ")) << started;
  EXPECT_NE(started.find(" zelt/browser:1 sh -lc "), std::string::npos) << started;

  // Closing the helper removes its container by name.
  close_browser_helper();
  const auto name_at = started.find("--name ") + 7;
  const auto name = started.substr(name_at, started.find(' ', name_at) - name_at);
  EXPECT_NE(docker_log().find("rm -f " + name), std::string::npos) << docker_log();
}

}  // namespace
}  // namespace zelt::browser
