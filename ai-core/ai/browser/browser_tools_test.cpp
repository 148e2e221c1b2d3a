#include "ai/browser/browser_tools.hpp"

#include <stdlib.h>

#include <fstream>

#include <gtest/gtest.h>

#include "ai/browser/browser_testing.hpp"
#include "ai/tool_catalog/execute/tool_body_registry.hpp"

namespace zelt::browser {
namespace {

using nlohmann::json;
using testing::MockHelper;

// The helper answers each command with the reply stored for it in replies.json beside it
// ({"ok":true} when none; a stored string is written as it is), read afresh for every request.
constexpr const char* kCannedReplies =
    "const replies = fs.existsSync(state.dir + 'replies.json') ? JSON.parse(fs.readFileSync(state.dir + 'replies.json', "
    "'utf8')) : {};\n"
    "const reply = replies[req.cmd] ?? {ok: true};\n"
    "return (typeof reply === 'string' ? reply : JSON.stringify(reply)) + '\\n';";

class BrowserToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("ZELT_BROWSER_HELPER");
    close_browser_helper();
    clear_fallback_page_for_testing();
    config_.browser.helper_script = helper_.script().string();
    config_.task.non_shell_container = config::NonShellContainerMode::Off;
  }
  void TearDown() override { close_browser_helper(); }

  void set_reply(const std::string& cmd, json reply) {
    replies_[cmd] = std::move(reply);
    std::ofstream(helper_.folder() / "replies.json") << replies_.dump();
  }
  // The requests of the helper but the close lines.
  std::vector<json> sent() const {
    std::vector<json> out;
    for (auto& request : helper_.requests())
      if (request["cmd"] != "close") out.push_back(request);
    return out;
  }
  std::vector<json> sent_since(std::size_t before) const {
    auto all = sent();
    return {all.begin() + static_cast<long>(before), all.end()};
  }

  testing::ProgramFolderWithoutHelper no_helper_beside_program_;
  MockHelper helper_{kCannedReplies};
  json replies_ = json::object();
  config::AiConfig config_;
  // The scripted pages live at "p", which the allow-list admits without a name lookup.
  BrowserGuard guard_{.fetch = {.allowlist = {"p"}, .resolver = nullptr}, .own_server = std::nullopt};
};

json elements(int count) {
  auto list = json::array();
  for (int i = 0; i < count; ++i)
    list.push_back({{"ref", "e" + std::to_string(i)}, {"tag", "a"}, {"text", "t"}, {"selector", "#s" + std::to_string(i)}});
  return list;
}

TEST_F(BrowserToolsTest, SessionSubActionsSendTheirRequests) {
  set_reply("text", {{"url", "http://p/"}, {"title", "P"}, {"text", "body"}});
  struct Case {
    const char* name;
    json arguments;
    std::vector<json> requests;
  };
  const json text = {{"cmd", "text"}};
  const Case cases[] = {
      {"no sub_action reads", json::object(), {text}},
      {"a non-string sub_action reads", {{"sub_action", 3}}, {text}},
      {"open always asks for 30 s", {{"sub_action", "open"}, {"url", "http://p/"}},
       {{{"cmd", "navigate"}, {"url", "http://p/"}, {"timeout_ms", 30000}}, text}},
      {"click: the selector wins over ref", {{"sub_action", "click"}, {"selector", "#a"}, {"ref", "e1"}},
       {{{"cmd", "act"}, {"action", "click"}, {"selector", "#a"}}, text}},
      {"click: ref", {{"sub_action", "click"}, {"ref", "e1"}, {"x", 1}}, {{{"cmd", "act"}, {"action", "click"}, {"ref", "e1"}}, text}},
      {"click: both coordinates", {{"sub_action", "click"}, {"x", 10}, {"y", 2.5}},
       {{{"cmd", "act"}, {"action", "click_xy"}, {"x", 10.0}, {"y", 2.5}}, text}},
      {"click_xy", {{"sub_action", "click_xy"}, {"x", 3}, {"y", 4}},
       {{{"cmd", "act"}, {"action", "click_xy"}, {"x", 3.0}, {"y", 4.0}}, text}},
      {"type: clear as a string sends true, no text sends empty",
       {{"sub_action", "type"}, {"selector", "#q"}, {"clear", "no"}},
       {{{"cmd", "act"}, {"action", "type"}, {"selector", "#q"}, {"text", ""}, {"clear", true}}}},
      {"type: clear false", {{"sub_action", "type"}, {"selector", "#q"}, {"text", "ab"}, {"clear", false}},
       {{{"cmd", "act"}, {"action", "type"}, {"selector", "#q"}, {"text", "ab"}, {"clear", false}}}},
      {"scroll: 800 by default", {{"sub_action", "scroll"}}, {{{"cmd", "act"}, {"action", "scroll"}, {"delta_y", 800}}, text}},
      {"scroll: a fraction gives 800", {{"sub_action", "scroll"}, {"delta_y", 2.5}},
       {{{"cmd", "act"}, {"action", "scroll"}, {"delta_y", 800}}, text}},
      {"scroll: -300 kept", {{"sub_action", "scroll"}, {"delta_y", -300}},
       {{{"cmd", "act"}, {"action", "scroll"}, {"delta_y", -300}}, text}},
      {"back", {{"sub_action", "back"}}, {{{"cmd", "back"}}, text}},
      {"search", {{"sub_action", "search"}, {"query", "天气"}}, {{{"cmd", "search"}, {"query", "天气"}}}},
      {"human help", {{"sub_action", "human_help"}}, {{{"cmd", "headed"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = sent().size();
    auto result = browser_tool(config_, c.arguments, guard_);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(sent_since(before), c.requests);
  }
}

TEST_F(BrowserToolsTest, SessionArgumentErrorsAndResults) {
  struct Case {
    const char* name;
    json arguments;
    std::expected<std::string, std::string> result;
  };
  const Case cases[] = {
      {"open without url", {{"sub_action", "open"}}, std::unexpected("open 需要 url")},
      {"search without query", {{"sub_action", "search"}}, std::unexpected("search 需要 query")},
      {"click with x alone", {{"sub_action", "click"}, {"x", 5}},
       std::unexpected("click 需要 selector、ref，或视口坐标 x/y（先 screenshot 再点）")},
      {"click_xy without x", {{"sub_action", "click_xy"}, {"y", 5}}, std::unexpected("click_xy 需要 x")},
      {"click_xy without y", {{"sub_action", "click_xy"}, {"x", 5}}, std::unexpected("click_xy 需要 y")},
      {"type without selector", {{"sub_action", "type"}}, std::unexpected("type 需要 selector")},
      {"Open is unknown", {{"sub_action", "Open"}},
       std::unexpected("未知 sub_action `Open`（支持 open/search/read/click/click_xy/screenshot/type/scroll/back/human_help）")},
      {"type counts characters", {{"sub_action", "type"}, {"selector", "#q"}, {"text", "你好ab"}},
       "已在 `#q` 输入（4 字符）。继续操作或调用 read 查看状态。"},
      {"type without text", {{"sub_action", "type"}, {"selector", "#q"}}, "已在 `#q` 输入（0 字符）。继续操作或调用 read 查看状态。"},
      {"human help without a note", {{"sub_action", "human_help"}},
       "🧑 可见窗口已打开（用于图形验证码/滑块/登录等只能由人完成的操作；完成后请用户告知，AI 再调用 read 继续。）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(browser_tool(config_, c.arguments, guard_), c.result);
  }
  // A failed first request ends the step without reading the page.
  set_reply("back", {{"ok", false}, {"error", "无历史"}});
  const auto before = sent().size();
  EXPECT_EQ(browser_tool(config_, {{"sub_action", "back"}}, guard_), std::unexpected(std::string("无历史")));
  EXPECT_EQ(sent_since(before), (std::vector<json>{json{{"cmd", "back"}}}));
}

TEST_F(BrowserToolsTest, TheContainerPolicyRefusesBeforeAnythingRuns) {
  config_.task.non_shell_container = config::NonShellContainerMode::On;
  auto refused = browser_tool(config_, {{"sub_action", "read"}}, guard_);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("browser.container_image"), std::string::npos) << refused.error();
  EXPECT_EQ(helper_.starts(), 0u);
}

TEST_F(BrowserToolsTest, DisabledProbesAndStartsNothing) {
  config_.browser.enabled = false;
  EXPECT_EQ(browser_tool(config_, {{"sub_action", "read"}}, guard_),
            std::unexpected(std::string("browser.enabled 未开启（请在配置中开启后使用）")));
  for (auto result : {browser_navigate(config_.browser, "ftp://x", false, guard_), browser_snapshot(config_.browser, guard_),
                      browser_act(config_.browser, {{"sub_action", "click"}}, guard_), browser_screenshot(config_.browser, {}, guard_)})
    EXPECT_EQ(result, std::unexpected(std::string("browser.enabled=false")));
  EXPECT_EQ(helper_.starts(), 0u);
}

TEST_F(BrowserToolsTest, PageViewCutsTextAndElements) {
  const std::string exactly(8000, 'x');
  EXPECT_EQ(format_page_view({{"title", "T"}, {"url", "U"}, {"text", exactly}}), "🌐 T（U）\n\n" + exactly);
  std::string longer;
  for (int i = 0; i < 8001; ++i) longer += "字";
  std::string kept;
  for (int i = 0; i < 8000; ++i) kept += "字";
  EXPECT_EQ(format_page_view({{"title", "T"}, {"url", "U"}, {"text", longer}}),
            "🌐 T（U）\n\n" + kept + "\n\n…（正文共 8001 字符，已截断；用 sub_action=scroll 续读。）");

  json typed = {{"title", "T"}, {"url", "U"}, {"text", ""},
                {"elements", json::array({{{"ref", "e0"}, {"tag", "input"}, {"type", "text"}, {"text", "名"}, {"selector", "#n"}},
                                          {{"ref", "e1"}, {"tag", "a"}, {"text", "go"}}})}};
  EXPECT_EQ(format_page_view(typed),
            "🌐 T（U）\n\n\n\n可交互元素（click/type 用 ref 或 selector）：\n  [e0] <input type=text> 名  sel=`#n`\n  [e1] <a> go");
  for (int count : {20, 21}) {
    SCOPED_TRACE(count);
    const auto view = format_page_view({{"elements", elements(count)}});
    EXPECT_NE(view.find("[e19]"), std::string::npos);
    EXPECT_EQ(view.find("[e20]"), std::string::npos);
    EXPECT_EQ(view.ends_with("\n  …共 21 个元素"), count == 21);
  }
  // A reply that is not an object shows every field empty.
  EXPECT_EQ(format_page_view(json::array({1})), "🌐 （）\n\n");
}

TEST_F(BrowserToolsTest, SnapshotViewListsEightyElements) {
  EXPECT_EQ(format_snapshot_view(json::object(), "playwright"), "快照模式: playwright\nURL: —\n标题: \n\n可交互元素（ref / selector / text）:");
  for (int count : {80, 81}) {
    SCOPED_TRACE(count);
    const auto view = format_snapshot_view({{"url", "U"}, {"elements", elements(count)}}, "playwright");
    EXPECT_NE(view.find("\n  [e79] <a> t  selector=#s79"), std::string::npos);
    EXPECT_EQ(view.find("[e80]"), std::string::npos);
    EXPECT_EQ(view.ends_with("\n  … 还有 1 个元素"), count == 81);
  }
}

TEST_F(BrowserToolsTest, NavigateActAndScreenshotRequests) {
  config_.browser.timeout_secs = 45;
  const auto& settings = config_.browser;
  for (const char* url : {"HTTP://example.test/", "ftp://example.test/", "example.test"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(browser_navigate(settings, url, false, guard_), std::unexpected(std::string("仅支持 http/https URL")));
  }
  set_reply("navigate", {{"title", "标题"}});
  EXPECT_EQ(browser_navigate(settings, "http://p/", false, guard_), "已导航（Playwright）\nURL: http://p/\n标题: 标题");
  EXPECT_EQ(sent().back(), (json{{"cmd", "navigate"}, {"url", "http://p/"}, {"timeout_ms", 45000}}));

  struct ActCase {
    const char* name;
    json arguments;
    std::optional<json> request;
    std::string error;
  };
  const ActCase acts[] = {
      {"all fields", {{"sub_action", "press"}, {"key", "Enter"}, {"selector", "#q"}, {"delta_y", 3}, {"x", 1}, {"clear", true}},
       json{{"cmd", "act"}, {"action", "press"}, {"timeout_ms", 45000}, {"key", "Enter"}, {"selector", "#q"},
            {"delta_y", 3}, {"x", 1.0}, {"clear", true}},
       ""},
      {"clear false and a fractional delta_y are not sent", {{"action", "scroll"}, {"clear", false}, {"delta_y", 1.5}},
       json{{"cmd", "act"}, {"action", "scroll"}, {"timeout_ms", 45000}}, ""},
      {"sub_action act is sent as it is", {{"sub_action", "act"}}, json{{"cmd", "act"}, {"action", "act"}, {"timeout_ms", 45000}}, ""},
      {"action act names no page action", {{"action", "act"}}, std::nullopt, "缺少 sub_action（click/type/press/scroll/click_xy）"},
      {"no action", json::object(), std::nullopt, "缺少 sub_action（click/type/press/scroll/click_xy）"},
  };
  for (const auto& c : acts) {
    SCOPED_TRACE(c.name);
    const auto before = sent().size();
    auto result = browser_act(settings, c.arguments, guard_);
    if (c.request) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_TRUE(result->ends_with("完成。当前 URL: —")) << *result;
      EXPECT_EQ(sent_since(before), std::vector<json>{*c.request});
    } else {
      EXPECT_EQ(result, std::unexpected(c.error));
      EXPECT_EQ(sent().size(), before);
    }
  }

  struct ShotCase {
    const char* name;
    json reply;
    std::string size_line;
  };
  const ShotCase shots[] = {
      {"reported size", {{"path", "/tmp/s.png"}, {"width", 800}, {"height", 600}, {"url", "http://p/"}}, "（viewport 800×600）\nURL: http://p/"},
            // Written as raw text: 1280.0 stays a floating-point number on the line.
      {"negative and fractional sizes", R"({"path":"/tmp/s.png","width":-1,"height":1280.0})", "（viewport 1920×1080）\nURL: —"},
  };
  for (const auto& c : shots) {
    SCOPED_TRACE(c.name);
    set_reply("screenshot", c.reply);
    auto result = browser_screenshot(settings, {{"full_page", "yes"}}, guard_);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(result->starts_with("__ATTACH_IMAGE__\n/tmp/s.png\n浏览器截图")) << *result;
    EXPECT_NE(result->find(c.size_line), std::string::npos) << *result;
    EXPECT_EQ(sent().back(), (json{{"cmd", "screenshot"}, {"full_page", false}}));
  }
  set_reply("screenshot", {{"ok", true}});
  EXPECT_EQ(browser_screenshot(settings, {}, guard_), std::unexpected(std::string("screenshot 未返回 path")));
}

TEST_F(BrowserToolsTest, WithoutAHelperSnapshotShowsTheFallbackPage) {
  config_.browser.helper_script.clear();
  const auto& settings = config_.browser;
  EXPECT_EQ(browser_snapshot(settings, guard_), std::unexpected(std::string("无浏览器会话：请先 browser_navigate")));
  EXPECT_EQ(browser_act(settings, {{"sub_action", "click"}}, guard_),
            std::unexpected(std::string("browser_act 需要 Playwright（Node + playwright 包）。fetch 降级模式仅支持 navigate/snapshot。")));
  EXPECT_EQ(browser_screenshot(settings, {}, guard_),
            std::unexpected(std::string("browser screenshot 需要 Playwright（Node + playwright 包）；fetch 降级不支持截图")));
  auto off = settings;
  off.fallback_fetch = false;
  EXPECT_EQ(browser_navigate(off, "http://p/", false, guard_), std::unexpected(std::string("Playwright 不可用且 fallback_fetch=false")));
  EXPECT_EQ(browser_tool(config_, {{"sub_action", "read"}}, guard_),
            std::unexpected(std::string(
                "Playwright 未就绪（需 Node 18+ 与 bash scripts/setup-browser.sh，或配置 browser.helper_script）。静态页可用 fetch_url")));
}

TEST_F(BrowserToolsTest, TheBodiesAreRegisteredUnderTheirDispatchNames) {
  register_browser_tool_bodies(nullptr);
  auto context_config = std::make_shared<config::AiConfig>(config_);
  tools::ToolContext context;
  context.config = context_config;
  auto call = [&](const char* name, const json& arguments) {
    auto body = tools::find_tool_body(name, tools::ToolRoad::Dispatcher);
    EXPECT_TRUE(body) << name;
    return body ? body(tools::ToolBodyCall{name, name, arguments, context, nullptr}) : tools::ToolBodyOutcome{};
  };
  const auto status = call("browser_status", json::object());
  EXPECT_EQ(status.kind, tools::ToolBodyOutcome::Kind::Output);
  EXPECT_NE(status.text.find("\nmode=playwright\n"), std::string::npos) << status.text;
  EXPECT_EQ(call("browser_navigate", json::object()), tools::ToolBodyOutcome::refused("缺少 `url`"));
  EXPECT_EQ(call("browser_session", {{"sub_action", "Open"}}).kind, tools::ToolBodyOutcome::Kind::Failed);
  for (const char* name : {"browser_snapshot", "browser_act", "browser_screenshot"})
    EXPECT_TRUE(tools::find_tool_body(name, tools::ToolRoad::Dispatcher)) << name;

  // The container policy refuses every step but the status report.
  context_config->task.non_shell_container = config::NonShellContainerMode::On;
  EXPECT_EQ(call("browser_status", json::object()).kind, tools::ToolBodyOutcome::Kind::Output);
  for (const char* name : {"browser_navigate", "browser_snapshot", "browser_act", "browser_screenshot"})
    EXPECT_EQ(call(name, {{"url", "http://p/"}}).kind, tools::ToolBodyOutcome::Kind::Refused) << name;
  EXPECT_EQ(helper_.starts(), 0u);
  for (const char* name : {"browser_session", "browser_status", "browser_navigate", "browser_snapshot", "browser_act",
                           "browser_screenshot"})
    tools::unregister_tool_body(name);
}

}  // namespace
}  // namespace zelt::browser
