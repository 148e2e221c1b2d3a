#include "ai/desktop/screen_capture.hpp"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "ai/desktop/virtual_display_testing.hpp"
#include "base/file_bytes.hpp"
#include "base/image/image.hpp"

namespace zelt::desktop {
namespace {

using Capture = testing::VirtualDisplay;

base::image::Image read_png(const std::filesystem::path& path) {
  auto bytes = base::read_file_bytes(path);
  EXPECT_TRUE(bytes && *bytes) << path;
  auto image = base::image::decode_image(bytes && *bytes ? **bytes : std::string());
  EXPECT_TRUE(image) << (image ? "" : image.error().message);
  return image ? *image : base::image::Image{};
}

// The colour of one pixel as 0xRRGGBB.
unsigned long colour_at(const base::image::Image& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * image.width + x) * 4;
  return (std::uint32_t{image.rgba[at]} << 16) | (std::uint32_t{image.rgba[at + 1]} << 8) | image.rgba[at + 2];
}

TEST_F(Capture, MonitorsByIndex) {
  make_window(100, 50, 300, 200, 0x00ff00, "green", "Green");
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto path = capture_monitor(0);
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(path->parent_path(), temp_.path());
  const std::string name = path->filename().string();
  EXPECT_TRUE(name.starts_with("zelt_ai_capture_monitor_")) << name;
  EXPECT_GE(std::stoll(name.substr(24)), secs);
  const auto image = read_png(*path);
  EXPECT_EQ(image.width, 2560u);
  EXPECT_EQ(image.height, 1440u);
  EXPECT_EQ(colour_at(image, 200, 100), 0x00ff00u);
  EXPECT_EQ(colour_at(image, 2000, 1000), 0x000000u);

  auto out = capture_monitor(1);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, "显示器索引 1 越界（共 1 个）");

  // A second capture of the same kind keeps the first file and takes a name of its own.
  auto second = capture_monitor(0);
  auto third = capture_monitor(0);
  ASSERT_TRUE(second && third);
  EXPECT_NE(*second, *path);
  EXPECT_NE(*third, *second);
  EXPECT_TRUE(std::filesystem::exists(*path));

  auto full = capture_full();
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_TRUE(full->filename().string().starts_with("zelt_ai_capture_full_"));
}

TEST_F(Capture, NoFileIsWrittenThroughALink) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // A link planted under this second's name (and the next, should the second turn) is left alone.
  for (auto s : {secs, secs + 1}) {
    std::filesystem::create_symlink(temp_ / "target", temp_ / ("zelt_ai_capture_full_" + std::to_string(s) + ".png"));
  }
  auto full = capture_full();
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_FALSE(std::filesystem::exists(temp_ / "target"));
  EXPECT_FALSE(std::filesystem::is_symlink(*full));
}

TEST_F(Capture, WindowsByTitleFragment) {
  make_window(0, 0, 400, 300, 0xff0000, "Untitled - Notepad", "Notepad");
  auto notepad = capture_window("NOTE");
  ASSERT_TRUE(notepad) << notepad.error().message;
  EXPECT_TRUE(notepad->filename().string().starts_with("zelt_ai_capture_window_"));
  auto image = read_png(*notepad);
  EXPECT_EQ(image.width, 400u);
  EXPECT_EQ(image.height, 300u);
  EXPECT_EQ(colour_at(image, 10, 10), 0xff0000u);

  make_window(500, 0, 800, 600, 0x0000ff, "report small", "Viewer");
  make_window(500, 620, 1024, 768, 0x00ffff, "report large", "Viewer");
  auto larger = capture_window("REPORT");
  ASSERT_TRUE(larger) << larger.error().message;
  EXPECT_EQ(colour_at(read_png(*larger), 5, 5), 0x00ffffu);

  make_window(1400, 0, 300, 300, 0x111111, "twin one", "Twin");
  make_window(1800, 0, 300, 300, 0x222222, "twin two", "Twin");
  auto later = capture_window(" Twin ");
  ASSERT_TRUE(later) << later.error().message;
  EXPECT_EQ(colour_at(read_png(*later), 5, 5), 0x222222u);

  const struct {
    const char* fragment;
    const char* error;
  } cases[] = {{"   ", "窗口标题片段为空"}, {" Nowhere ", "未找到标题含「 Nowhere 」的窗口"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fragment);
    auto r = capture_window(c.fragment);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.error);
  }
}

TEST_F(Capture, ListedWindows) {
  make_window(0, 0, 100, 100, 0x333333, "Untitled - Notepad", "Notepad");
  make_window(0, 0, 100, 100, 0x333333, std::string(40, 'x'), "Long");
  make_window(0, 0, 100, 100, 0x333333, "没有 class", std::nullopt);
  make_window(0, 0, 100, 100, 0x333333, "文档" + std::string(35, 'y'), "中文");
  const std::vector<CapturableWindow> expected = {
      {"Notepad", "Untitled - Notepad"},
      {"Long", std::string(30, 'x') + "…"},
      {"中文", "文档" + std::string(28, 'y') + "…"},
  };
  EXPECT_EQ(list_capturable_windows(), expected);
}

std::string capture_repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

TEST_F(Capture, TitleMatchIsALowerCasedSubstringAndAnUnreadableTitleNeverMatches) {
  const Window window = make_window(0, 0, 100, 100, 0x333333, "Quarterly REPORT Draft", "Viewer");
  auto capture = platform::ScreenCapture::open();
  ASSERT_TRUE(capture) << capture.error().message;
  const platform::WindowHandle handle{window};
  const struct {
    const char* fragment;
    bool matches;
  } cases[] = {{"quarterly", true}, {"report", true}, {"draft", true}, {"y report d", true},
               {"reports", false},  {"REPORT", false}, {"", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fragment);
    EXPECT_EQ(window_title_matches(c.fragment, *capture, handle), c.matches);
  }
  // No window has this id: its title cannot be read, whatever the fragment.
  const platform::WindowHandle unknown{0x7ffffff0};
  EXPECT_FALSE(window_title_matches("", *capture, unknown));
  EXPECT_FALSE(window_list_entry(*capture, unknown).has_value());
}

TEST_F(Capture, ListingEntriesCutTitlesAfterThirtyCharacters) {
  const std::string chinese_30 = capture_repeat("窗", 30);
  const struct {
    std::string title;
    std::optional<std::string> app;
    std::optional<CapturableWindow> entry;
  } cases[] = {
      {std::string(30, 't'), "Thirty", CapturableWindow{"Thirty", std::string(30, 't')}},
      {std::string(31, 't'), "ThirtyOne", CapturableWindow{"ThirtyOne", std::string(30, 't') + "…"}},
      {capture_repeat("窗", 40), "中文", CapturableWindow{"中文", chinese_30 + "…"}},
      {chinese_30, "Exact", CapturableWindow{"Exact", chinese_30}},
      {std::string(60, 'l'), std::nullopt, std::nullopt},
  };
  auto capture = platform::ScreenCapture::open();
  ASSERT_TRUE(capture) << capture.error().message;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const Window window = make_window(0, 0, 50, 50, 0x333333, c.title, c.app);
    EXPECT_EQ(window_list_entry(*capture, platform::WindowHandle{window}), c.entry);
  }
}

TEST(CaptureWithoutDisplay, FailsWithTheXErrorText) {
  zelt::testing::ScopedEnv display("DISPLAY", std::nullopt);
  auto monitor = capture_monitor(0);
  ASSERT_FALSE(monitor);
  EXPECT_EQ(monitor.error().message, "显示器枚举失败: cannot open X display: $DISPLAY is not set");
  EXPECT_TRUE(list_capturable_windows().empty());
}

}  // namespace
}  // namespace zelt::desktop
