// The real helper script driving chromium against loopback pages. The browser is started with
// background networking and component updates off and a host-resolver rule that maps every name
// but 127.0.0.1 to nothing, so no test sends a byte off this machine.
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "ai/browser/browser_tools.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/program_lookup.hpp"
#include "base/testing/source_root.hpp"

namespace zelt::browser {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using nlohmann::json;

namespace fs = std::filesystem;

ScriptedResponse html(std::string body) { return ScriptedResponse::text(200, std::move(body), "text/html; charset=utf-8"); }

// The data: icon keeps the browser from asking for /favicon.ico, so requests take the scripted
// pages in order.
std::string first_page(const std::string& next) {
  return "<html><head><title>第一页</title><link rel=\"icon\" href=\"data:,\"></head><body>"
         "<p>欢迎来到第一页</p>"
         "<input id=\"name\" placeholder=\"名字\" oninput=\"document.getElementById('echo').textContent='回显:'+this.value\">"
         "<div id=\"echo\"></div>"
         "<a href=\"" + next + "\">去第二页</a></body></html>";
}

class RealHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script_ = ::zelt::testing::source_root() / "scripts" / "browser-playwright.mjs";
    if (!base::command_exists("node") || !base::command_exists("chromium") ||
        !fs::is_directory(script_.parent_path() / "node_modules" / "playwright-core"))
      GTEST_SKIP() << "node, chromium or the helper's library (bash scripts/setup) is missing";
    ::unsetenv("ZELT_BROWSER_HELPER");
    ::setenv("ZELT_BROWSER_HOST_RULES", "MAP * ~NOTFOUND, EXCLUDE 127.0.0.1", 1);
    close_browser_helper();
    config_.task.non_shell_container = config::NonShellContainerMode::Off;
    config_.browser.helper_script = script_.string();
  }
  void TearDown() override {
    close_browser_helper();
    ::unsetenv("ZELT_BROWSER_HOST_RULES");
  }

  fs::path script_;
  config::AiConfig config_;
  ScriptedHttpServer server_;
  // The loopback pages are admitted by the allow-list.
  BrowserGuard guard_{.fetch = {.allowlist = {"127.0.0.1"}, .resolver = nullptr}, .own_server = std::nullopt};
};

TEST_F(RealHelperTest, OpenReadClickTypeGoBackAndTakeAScreenshot) {
  server_.push(html(first_page(server_.url("/second"))));
  server_.push(html("<html><head><title>第二页</title><link rel=\"icon\" href=\"data:,\"></head><body><p>第二页正文</p></body></html>"));
  // Going back may load the first page again.
  server_.push(html(first_page(server_.url("/second"))));

  auto opened = browser_tool(config_, {{"sub_action", "open"}, {"url", server_.url("/first")}}, guard_);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_TRUE(opened->starts_with("🌐 第一页（" + server_.url("/first") + "）\n\n")) << *opened;
  EXPECT_NE(opened->find("欢迎来到第一页"), std::string::npos) << *opened;
  EXPECT_NE(opened->find("\n  [e0] <input> 名字  sel=`#name`"), std::string::npos) << *opened;

  auto typed = browser_tool(config_, {{"sub_action", "type"}, {"selector", "#name"}, {"text", "小明"}}, guard_);
  ASSERT_TRUE(typed.has_value()) << typed.error();
  EXPECT_EQ(*typed, "已在 `#name` 输入（2 字符）。继续操作或调用 read 查看状态。");
  auto read = browser_tool(config_, {{"sub_action", "read"}}, guard_);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_NE(read->find("回显:小明"), std::string::npos) << *read;

  // The link's ref as the last page view listed it.
  const auto at = read->find("> 去第二页");
  ASSERT_NE(at, std::string::npos) << *read;
  const auto open_bracket = read->rfind('[', at);
  const std::string ref = read->substr(open_bracket + 1, read->find(']', open_bracket) - open_bracket - 1);
  auto clicked = browser_tool(config_, {{"sub_action", "click"}, {"ref", ref}}, guard_);
  ASSERT_TRUE(clicked.has_value()) << clicked.error();
  EXPECT_TRUE(clicked->starts_with("🌐 第二页（" + server_.url("/second") + "）")) << *clicked;

  auto back = browser_tool(config_, {{"sub_action", "back"}}, guard_);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_TRUE(back->starts_with("🌐 第一页（")) << *back;

  auto shot = browser_tool(config_, {{"sub_action", "screenshot"}}, guard_);
  ASSERT_TRUE(shot.has_value()) << shot.error();
  ASSERT_TRUE(shot->starts_with("__ATTACH_IMAGE__\n")) << *shot;
  const std::string path = shot->substr(17, shot->find('\n', 17) - 17);
  std::ifstream png(path, std::ios::binary);
  std::string header(24, '\0');
  png.read(header.data(), 24);
  ASSERT_EQ(header.substr(1, 3), "PNG");
  auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned>(static_cast<unsigned char>(header[at])) << 24) |
           (static_cast<unsigned>(static_cast<unsigned char>(header[at + 1])) << 16) |
           (static_cast<unsigned>(static_cast<unsigned char>(header[at + 2])) << 8) |
           static_cast<unsigned>(static_cast<unsigned char>(header[at + 3]));
  };
  EXPECT_NE(shot->find("浏览器截图（viewport " + std::to_string(be32(16)) + "×" + std::to_string(be32(20)) + "）"),
            std::string::npos)
      << *shot;
  fs::remove(path);

  const auto status = browser_status(config_.browser);
  EXPECT_NE(status.find("\nmode=playwright\n"), std::string::npos) << status;
  EXPECT_NE(status.find("\nhint=就绪\n"), std::string::npos) << status;
}

// The browser puts every request to the guard: "pages.test" (which the browser maps to loopback)
// is allow-listed, the loopback server beside it is not, so neither a page's resource, nor a
// redirect, nor a page that is opened directly reaches it.
TEST_F(RealHelperTest, RequestsToInternalAddressesAreRefusedAtEveryHop) {
  ::setenv("ZELT_BROWSER_HOST_RULES", "MAP pages.test 127.0.0.1, MAP * ~NOTFOUND, EXCLUDE 127.0.0.1", 1);
  const BrowserGuard guard{.fetch = {.allowlist = {"pages.test"}, .resolver = nullptr}, .own_server = std::nullopt};
  ScriptedHttpServer internal;
  const std::string pages = "http://pages.test:" + std::to_string(server_.port());
  const std::string refusal = web::internal_address_refusal("127.0.0.1");
  server_.push(html("<html><head><title>公开页</title><link rel=\"icon\" href=\"data:,\"></head><body><p>公开正文</p>"
                    "<img src=\"" + internal.url("/pixel.png") + "\">"
                    "<script>new WebSocket('ws://127.0.0.1:" + std::to_string(internal.port()) + "/ws');"
                    "fetch('" + internal.url("/api") + "').catch(() => {});</script></body></html>"));
  http::testing::ScriptedResponse jump;
  jump.status = 302;
  jump.headers.push_back({"Location", internal.url("/secret")});
  server_.push(jump);

  auto opened = browser_tool(config_, {{"sub_action", "open"}, {"url", pages + "/page"}}, guard);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_NE(opened->find("公开正文"), std::string::npos) << *opened;

  EXPECT_EQ(browser_tool(config_, {{"sub_action", "open"}, {"url", pages + "/jump"}}, guard), std::unexpected(refusal));
  EXPECT_EQ(browser_tool(config_, {{"sub_action", "open"}, {"url", internal.url("/direct")}}, guard),
            std::unexpected(refusal));
  EXPECT_EQ(browser_navigate(config_.browser, internal.url("/direct"), false, guard), std::unexpected(refusal));
  // One more exchange answers what the page may still have asked meanwhile.
  ASSERT_TRUE(browser_tool(config_, {{"sub_action", "read"}}, guard).has_value());
  EXPECT_EQ(internal.connection_count(), 0u);
  EXPECT_EQ(server_.requests().size(), 2u);
}

}  // namespace
}  // namespace zelt::browser
