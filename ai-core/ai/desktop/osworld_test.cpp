#include "ai/desktop/osworld.hpp"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/file_bytes.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/image/image.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::desktop {
namespace {

namespace o = osworld;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;

std::string client_error(std::string_view endpoint) {
  auto r = new_osworld_client(endpoint, 30);
  return r ? "(base " + r->base + ")" : r.error().message;
}

base::image::Image solid(std::uint32_t width, std::uint32_t height, std::uint8_t red) {
  base::image::Image image;
  image.width = width;
  image.height = height;
  image.rgba.resize(std::size_t{4} * width * height);
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    image.rgba[i] = red;
    image.rgba[i + 1] = 20;
    image.rgba[i + 2] = 30;
    image.rgba[i + 3] = 255;
  }
  return image;
}

ScriptedResponse image_reply(std::string bytes, std::string type) {
  return ScriptedResponse::text(200, std::move(bytes), std::move(type));
}

// A real endpoint on loopback with a temporary folder standing in for the system's.
class OsworldEndpoint : public ::testing::Test {
 protected:
  OsworldClient client() {
    auto c = new_osworld_client(server.url(), 30);
    EXPECT_TRUE(c) << c.error().message;
    return *c;
  }
  ScriptedHttpServer server;
  testing::ScopedTempDir temp;
  testing::ScopedEnv tmpdir{"TMPDIR", temp.path().string()};
};

TEST(OsworldClientConfig, EndpointChecksInOrder) {
  const struct {
    const char* endpoint;
    const char* expected;
  } cases[] = {
      {"  http://10.0.0.5:5000///  ", "(base http://10.0.0.5:5000)"},
      {"https://vm.example/prefix/", "(base https://vm.example/prefix)"},
      {"///", "OSWorld endpoint 为空"},
      {"   ", "OSWorld endpoint 为空"},
      {"ftp://vm.example", "OSWorld endpoint 只支持 http/https"},
      {"file:///tmp/x", "OSWorld endpoint 只支持 http/https"},
      {"vm.example:5000", "OSWorld endpoint 只支持 http/https"},
      {"10.0.0.5:5000", "OSWorld endpoint 无效: relative URL without a base"},
      {"http://", "OSWorld endpoint 无效: empty host"},
      {"http://vm.example:99999", "OSWorld endpoint 无效: invalid port number"},
      // Credentials are refused before the host is looked at.
      {"http://user:secret@vm.example", "OSWorld endpoint 不允许携带用户名/密码"},
      {"http://vm.example/?token=1", "OSWorld endpoint 不允许 query/fragment"},
      {"http://vm.example/#top", "OSWorld endpoint 不允许 query/fragment"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint);
    EXPECT_EQ(client_error(c.endpoint), c.expected);
  }
}

TEST(OsworldClientConfig, TimeoutTextAndTheEnvironment) {
  const struct {
    std::optional<std::string_view> text;
    std::uint64_t seconds;
  } cases[] = {{std::nullopt, 30}, {"0", 1}, {"1000", 300}, {"+45", 45}, {" 5", 30},
               {"-3", 30},         {"", 30}, {"7s", 30},    {"99999999999999999999999", 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text.value_or("(absent)")));
    EXPECT_EQ(osworld_timeout_seconds(c.text), c.seconds);
  }
  {
    testing::ScopedEnv endpoint("ZELT_OSWORLD_ENDPOINT", std::nullopt);
    auto missing = osworld_client_from_env();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "OSWorld computer 未配置：请设置 ZELT_OSWORLD_ENDPOINT");
  }
  testing::ScopedEnv endpoint("ZELT_OSWORLD_ENDPOINT", "http://127.0.0.1:9/");
  testing::ScopedEnv timeout("ZELT_OSWORLD_TIMEOUT_SECS", "0");
  auto client = osworld_client_from_env();
  ASSERT_TRUE(client) << client.error().message;
  EXPECT_EQ(client->base, "http://127.0.0.1:9");
  EXPECT_EQ(client->timeout, std::chrono::seconds(1));
}

TEST_F(OsworldEndpoint, ScreenSizeReplies) {
  const struct {
    int status;
    const char* body;
    const char* expected;
  } cases[] = {
      {200, R"({"width": 2560, "height": 1440})", "2560x1440"},
      {200, R"({"width": 2560})", "OSWorld screen_size 不合理: 2560x0"},
      {200, R"({"width": -5, "height": 1440})", "OSWorld screen_size 不合理: 0x1440"},
      {200, R"({"width": 1920.5, "height": 1080})", "OSWorld screen_size 不合理: 0x1080"},
      {200, R"({"width": 20000, "height": 1080})", "OSWorld screen_size 不合理: 20000x1080"},
      {200, "[1920, 1080]", "OSWorld screen_size 不合理: 0x0"},
      {500, "down", "OSWorld screen_size HTTP 500 Internal Server Error: down"},
      {200, "not json", "OSWorld screen_size 非 JSON: expected ident at line 1 column 2; body=not json"},
  };
  const OsworldClient c = client();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.body);
    server.push(ScriptedResponse::json(k.status, k.body));
    auto size = osworld_screen_size(c);
    EXPECT_EQ(size ? std::to_string(size->first) + "x" + std::to_string(size->second) : size.error().message,
              k.expected);
  }
  const auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/screen_size");
  EXPECT_EQ(requests[0].body, "{}");
  EXPECT_EQ(requests[0].header("Content-Type").value_or(""), "application/json");
}

TEST_F(OsworldEndpoint, ScreenshotsAreStoredAs1920x1080Png) {
  const struct {
    const char* name;
    std::string bytes;
    const char* type;
  } cases[] = {
      {"1280x720 JPEG", *base::image::encode_jpeg(solid(1280, 720, 200), 90), "image/jpeg"},
      {"1920x1080 PNG", *base::image::encode_png(solid(1920, 1080, 60)), "image/png"},
  };
  const OsworldClient c = client();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    server.push(image_reply(k.bytes, k.type));
    auto path = fetch_osworld_screenshot(c);
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(path->parent_path(), temp.path() / "pelora-osworld");
    EXPECT_TRUE(path->filename().string().starts_with("screenshot-" + std::to_string(::getpid()) + "-"));
    EXPECT_EQ(path->extension(), ".png");
    auto stored = base::read_file_bytes(*path);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(base::image::recognise_image_format(**stored), base::image::ImageFormat::Png);
    auto image = base::image::decode_image(**stored);
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->width, 1920u);
    EXPECT_EQ(image->height, 1080u);
    const auto original = base::image::decode_image(k.bytes);
    // The middle pixel keeps the source's colour (resampling a solid image keeps it, near enough
    // for JPEG).
    const std::size_t middle = (std::size_t{540} * 1920 + 960) * 4;
    EXPECT_NEAR(image->rgba[middle], original->rgba[(std::size_t{original->height / 2} * original->width + original->width / 2) * 4], 3);
  }
  // The unchanged PNG is stored as it was decoded: every pixel the same.
  auto again = fetch_osworld_screenshot((server.push(image_reply(cases[1].bytes, "image/png")), c));
  ASSERT_TRUE(again);
  EXPECT_EQ(base::image::decode_image(**base::read_file_bytes(*again))->rgba, solid(1920, 1080, 60).rgba);
}

TEST_F(OsworldEndpoint, ScreenshotFailures) {
  const std::string png = *base::image::encode_png(solid(1920, 1080, 10));
  std::string exactly = png;
  exactly.resize(kOsworldScreenshotLimit, '\0');
  std::string over = exactly + "x";
  ScriptedResponse redirect = ScriptedResponse::text(302, "");
  redirect.headers.push_back({"Location", server.url("/elsewhere")});
  const struct {
    const char* name;
    ScriptedResponse reply;
    const char* expected;  // empty: accepted
  } cases[] = {
      {"exactly 32 MiB", image_reply(exactly, "image/png"), ""},
      {"one byte more", image_reply(over, "image/png"), "OSWorld screenshot 过大（>32 MiB）"},
      {"empty", image_reply("", "image/png"), "OSWorld screenshot 为空"},
      {"not an image", image_reply("hello", "image/png"),
       "OSWorld screenshot 不是有效图片: unsupported image format"},
      {"server error", ScriptedResponse::text(503, "busy"), "OSWorld screenshot HTTP 503 Service Unavailable: busy"},
      {"redirect", redirect, "OSWorld screenshot HTTP 302 Found: "},
  };
  const OsworldClient c = client();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    server.push(k.reply);
    auto path = fetch_osworld_screenshot(c);
    EXPECT_EQ(path ? "" : path.error().message, k.expected);
  }
  for (const auto& request : server.requests()) EXPECT_EQ(request.target, "/screenshot");
}

TEST_F(OsworldEndpoint, StatusAndScreenshotTexts) {
  const OsworldClient c = client();
  server.push(ScriptedResponse::text(200, "  Linux\n"));
  server.push(ScriptedResponse::json(200, R"({"width": 2560, "height": 1440})"));
  auto online = osworld_status(c);
  ASSERT_TRUE(online) << online.error().message;
  EXPECT_EQ(*online, "OSWorld VM online（platform=Linux, screen=2560x1440, endpoint 已配置）");

  server.push(ScriptedResponse::text(200, "Windows"));
  server.push(ScriptedResponse::text(404, "no such route"));
  auto unknown = osworld_status(c);
  ASSERT_TRUE(unknown) << unknown.error().message;
  EXPECT_EQ(*unknown, "OSWorld VM online（platform=Windows, screen=unknown, endpoint 已配置）");

  server.push(ScriptedResponse::text(500, "boom"));
  auto down = osworld_status(c);
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().message, "OSWorld status HTTP 500 Internal Server Error: boom");

  server.push(image_reply(*base::image::encode_png(solid(1920, 1080, 5)), "image/png"));
  server.push(ScriptedResponse::json(200, R"({"width": 1920, "height": 1080})"));
  auto shot = osworld_screenshot(c);
  ASSERT_TRUE(shot) << shot.error().message;
  const std::string prefix = "__ATTACH_IMAGE__\n" + (temp.path() / "pelora-osworld").string() + "/screenshot-";
  EXPECT_TRUE(shot->starts_with(prefix)) << *shot;
  EXPECT_TRUE(shot->ends_with(
      ".png\nOSWorld VM screenshot（已归一化到 1920x1080；实际屏幕 1920x1080）\n"
      "坐标按 1920x1080 输出；bridge 会映射到 VM 实际屏幕。桌面像素不是 browser 视口坐标。"))
      << *shot;
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 7u);
  EXPECT_EQ(requests[0].method + " " + requests[0].target, "GET /platform");
  EXPECT_EQ(requests[5].method + " " + requests[5].target, "GET /screenshot");
  EXPECT_EQ(requests[6].method + " " + requests[6].target, "POST /screen_size");
}

TEST_F(OsworldEndpoint, ThePathPrefixIsKept) {
  auto c = new_osworld_client(server.url("/vm/3/"), 5);
  ASSERT_TRUE(c) << c.error().message;
  server.push(ScriptedResponse::json(200, R"({"width": 800, "height": 600})"));
  ASSERT_TRUE(osworld_screen_size(*c));
  EXPECT_EQ(server.requests().at(0).target, "/vm/3/screen_size");
}

TEST(OsworldScript, PythonStringLiterals) {
  const struct {
    std::string text;
    std::string literal;
  } cases[] = {
      {"a\"b\\c\nd\u00e9", R"("a\"b\\c\nd\u00e9")"},
      {"\t\r~ ", R"("\t\r~ ")"},
      {"\U0001f600", R"("\U0001f600")"},
      {"\x7f中", R"("\u007f\u4e2d")"},
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    EXPECT_EQ(python_string_literal(c.text), c.literal);
  }
}

TEST(OsworldScript, LinesPerAction) {
  const std::string head = "import pyautogui\npyautogui.FAILSAFE = False\n";
  const struct {
    OsworldAction action;
    std::string lines;
  } cases[] = {
      {o::Click{OsworldButton::Left, 960.0, 540.0, 1}, "pyautogui.click(button='left', clicks=1, x=960, y=540)\n"},
      {o::Click{}, "pyautogui.click(button='left', clicks=1)\n"},
      {o::Click{OsworldButton::Middle, std::nullopt, std::nullopt, 3}, "pyautogui.click(button='middle', clicks=3)\n"},
      {o::RightClick{}, "pyautogui.rightClick()\n"},
      {o::DoubleClick{1.5, 2.0}, "pyautogui.doubleClick(x=1.5, y=2)\n"},
      {o::MoveTo{2558.666666666667, 1438.6666666666667}, "pyautogui.moveTo(2558.666666666667, 1438.6666666666667)\n"},
      {o::DragTo{10, 20}, "pyautogui.dragTo(10, 20, duration=1.0, button='left', mouseDownUp=True)\n"},
      {o::MouseDown{OsworldButton::Right}, "pyautogui.mouseDown(button='right')\n"},
      {o::MouseUp{}, "pyautogui.mouseUp(button='left')\n"},
      {o::Scroll{0, -3}, "pyautogui.hscroll(0)\npyautogui.vscroll(-3)\n"},
      {o::Typing{"say \"hi\"\\\n\u00e9\U0001f600"}, "pyautogui.typewrite(\"say \\\"hi\\\"\\\\\\n\\u00e9\\U0001f600\")\n"},
      {o::Press{"enter"}, "pyautogui.press(\"enter\")\n"},
      {o::KeyDown{"shift"}, "pyautogui.keyDown(\"shift\")\n"},
      {o::KeyUp{"\\"}, "pyautogui.keyUp(\"\\\\\")\n"},
      {o::Hotkey{{"ctrl", "shift", "t"}}, "pyautogui.hotkey(\"ctrl\", \"shift\", \"t\")\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    EXPECT_EQ(pyautogui_script(c.action), head + c.lines);
  }
  EXPECT_EQ(pyautogui_script(o::Wait{}), "import time\nimport pyautogui\npyautogui.FAILSAFE = False\ntime.sleep(1)\n");
}

class OsworldRun : public OsworldEndpoint {
 protected:
  // Runs `action` against a VM of the given screen; the script the endpoint received.
  Result<std::string> run(const OsworldAction& action, std::string size_reply, ScriptedResponse run_reply) {
    server.push(ScriptedResponse::json(200, std::move(size_reply)));
    server.push(std::move(run_reply));
    const std::size_t before = server.requests().size();
    auto result = osworld_execute(client(), action);
    const auto requests = server.requests();
    script.clear();
    if (requests.size() == before + 2) {
      EXPECT_EQ(requests[before].target, "/screen_size");
      EXPECT_EQ(requests[before + 1].method + " " + requests[before + 1].target, "POST /run_python");
      script = nlohmann::json::parse(requests[before + 1].body).at("code").get<std::string>();
    }
    return result;
  }
  std::string script;
};

const char* const k1080 = R"({"width": 1920, "height": 1080})";
const char* const k1440 = R"({"width": 2560, "height": 1440})";
ScriptedResponse ok(std::string body = R"({"status": "success", "output": "", "error": ""})") {
  return ScriptedResponse::json(200, std::move(body));
}

TEST_F(OsworldRun, ClicksOnTheCanonicalAndALargerScreen) {
  auto plain = run(o::Click{OsworldButton::Left, 960.0, 540.0, 1}, k1080, ok());
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_EQ(*plain, "OSWorld CLICK ok（screen 1920x1080）");
  EXPECT_EQ(script, "import pyautogui\npyautogui.FAILSAFE = False\npyautogui.click(button='left', clicks=1, x=960, y=540)\n");

  auto larger = run(o::Click{OsworldButton::Left, 960.0, 540.0, 1}, k1440, ok());
  ASSERT_TRUE(larger) << larger.error().message;
  EXPECT_EQ(*larger, "OSWorld CLICK ok（输入坐标已从 1920x1080 映射到 VM screen 2560x1440）");
  EXPECT_TRUE(script.ends_with("pyautogui.click(button='left', clicks=1, x=1280, y=720)\n")) << script;

  ASSERT_TRUE(run(o::Click{OsworldButton::Left, 1919.0, 1079.0, 1}, k1440, ok()));
  EXPECT_TRUE(script.ends_with("x=2558.666666666667, y=1438.6666666666667)\n")) << script;

  // A screen size that cannot be read runs the action on the canonical screen.
  auto unread = run(o::MoveTo{960, 540}, "{}", ok());
  ASSERT_TRUE(unread) << unread.error().message;
  EXPECT_EQ(*unread, "OSWorld MOVE_TO ok（screen 1920x1080）");
  EXPECT_TRUE(script.ends_with("pyautogui.moveTo(960, 540)\n")) << script;
}

TEST_F(OsworldRun, RepliesOfTheRun) {
  const std::string failed_body = R"({"status": "error", "output": "  partial out \n", "error": ""})";
  const struct {
    const char* name;
    ScriptedResponse reply;
    std::string expected;
    bool success;
  } cases[] = {
      {"success with output and stderr", ok(R"({"status": "success", "output": " done \n", "error": "warn\n"})"),
       "OSWorld PRESS ok（screen 1920x1080）\ndone\nstderr: warn", true},
      {"error with output only", ok(failed_body), "OSWorld PRESS 失败: " + failed_body + "\npartial out", false},
      {"error with its text", ok(R"({"status": "error", "error": "Traceback"})"), "OSWorld PRESS 失败: Traceback", false},
      {"status not a text", ok(R"({"status": 1})"), R"(OSWorld PRESS 失败: {"status": 1})", false},
      {"not found", ScriptedResponse::text(404, "{not json"), "OSWorld PRESS 失败（HTTP 404 Not Found）: {not json", false},
      {"not json", ok("<html>"), "OSWorld run_python 非 JSON: expected value at line 1 column 1; body=<html>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = run(o::Press{"enter"}, k1080, c.reply);
    EXPECT_EQ(result.has_value(), c.success);
    EXPECT_EQ(result ? *result : result.error().message, c.expected);
  }
}

TEST_F(OsworldRun, RefusedBeforeAnyRequest) {
  const struct {
    OsworldAction action;
    const char* expected;
  } cases[] = {
      {o::Done{}, "DONE 是控制信号，不是可执行的桌面动作"},
      {o::Fail{}, "FAIL 是控制信号，不是可执行的桌面动作"},
      {o::Press{"Enter"}, "PRESS: 未知的官方键名 \"Enter\""},
      {o::MoveTo{1921, 0}, "MOVE_TO: x=1921 超出官方范围 0..=1920"},
  };
  const OsworldClient c = client();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.expected);
    auto result = osworld_execute(c, k.action);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, k.expected);
  }
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace zelt::desktop
