#include "ai/desktop/host_desktop.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/desktop/virtual_display_testing.hpp"
#include "base/file_bytes.hpp"
#include "base/image/image.hpp"

namespace zelt::desktop {
namespace {

namespace o = osworld;
using zelt::testing::ScopedEnv;

const char* const kOff = "宿主桌面键鼠未开启：请设置 ZELT_HOST_DESKTOP=1（高风险；macOS 还需辅助功能权限）";

TEST(HostDesktop, EnvFlagAndTheGate) {
  const struct {
    std::optional<std::string> value;
    bool on;
  } cases[] = {{" TRUE ", true}, {"1", true}, {"on", true}, {"Yes", true}, {"2", false},
               {"enabled", false}, {"", false}, {std::nullopt, false}, {"true!", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    ScopedEnv flag("ZELT_HOST_DESKTOP", c.value);
    // An empty value is set as empty here (ScopedEnv unsets only for nullopt).
    if (c.value && c.value->empty()) ::setenv("ZELT_HOST_DESKTOP", "", 1);
    EXPECT_EQ(env_flag("ZELT_HOST_DESKTOP"), c.on);
  }
  ScopedEnv off("ZELT_HOST_DESKTOP", "0");
  for (auto result : {host_status(), host_screenshot(), host_execute(o::Click{})}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, kOff);
  }
}

TEST(HostDesktop, KeyNames) {
  const struct {
    const char* name;
    std::optional<platform::InputKey> key;
  } cases[] = {
      {"a", platform::InputKey(char32_t{'a'})},
      {" ", platform::InputKey(char32_t{' '})},
      {"\n", platform::InputKey(char32_t{'\n'})},
      {"enter", platform::InputKey(platform::NamedKey::Return)},
      {"pgdn", platform::InputKey(platform::NamedKey::PageDown)},
      {"f20", platform::InputKey(platform::NamedKey::F20)},
      {"optionright", platform::InputKey(platform::NamedKey::Option)},
      {"option", platform::InputKey(platform::NamedKey::Alt)},
      {"command", platform::InputKey(platform::NamedKey::Meta)},
      {"winright", platform::InputKey(platform::NamedKey::Meta)},
      {"ctrlright", platform::InputKey(platform::NamedKey::RightControl)},
      {"f21", std::nullopt},
      {"numlock", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto key = host_key_for_name(c.name);
    ASSERT_EQ(key.has_value(), c.key.has_value());
    if (key) {
      EXPECT_EQ(*key, *c.key);
    }
  }
  EXPECT_EQ(host_key_for_name("f21").error().message, "键名 \"f21\" 已通过官方键名检查，但在此平台没有对应的按键");
}

class HostOnDisplay : public testing::VirtualDisplay {
 protected:
  ScopedEnv enabled_{"ZELT_HOST_DESKTOP", "1"};
  ScopedEnv dry_{"ZELT_HOST_DESKTOP_DRY_RUN", std::nullopt};

  // A window that takes the keyboard focus and records what reaches it.
  void focus_input_window() {
    const Window w = make_window(0, 0, 600, 400, 0xffffff, "input", "Recorder");
    XSetInputFocus(display_, w, RevertToParent, CurrentTime);
    XSync(display_, False);
  }
};

TEST_F(HostOnDisplay, DryRunTouchesNothing) {
  ScopedEnv dry("ZELT_HOST_DESKTOP_DRY_RUN", "yes");
  XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, 10, 20);
  XSync(display_, False);
  EXPECT_EQ(*host_status(), "host desktop dry-run online（screen=dry-run(skip display), ZELT_HOST_DESKTOP=1）");
  EXPECT_EQ(*host_screenshot(), "host dry-run screenshot（未采真实像素；关 ZELT_HOST_DESKTOP_DRY_RUN 才截屏）");
  EXPECT_FALSE(std::filesystem::exists(temp_ / "pelora-host-desktop"));
  auto click = host_execute(o::Click{OsworldButton::Left, 100.0, 200.0, 1});
  ASSERT_TRUE(click) << click.error().message;
  EXPECT_EQ(*click, "host dry-run CLICK @ canvas→1920x1080（未注入真实键鼠；关 ZELT_HOST_DESKTOP_DRY_RUN 才执行）");
  EXPECT_EQ(pointer(), (std::pair{10, 20}));
}

TEST_F(HostOnDisplay, StatusPointerAndScreenshot) {
  EXPECT_EQ(*host_status(), "host desktop online（screen=2560x1440, ZELT_HOST_DESKTOP=1）");
  auto size = host_screen_size();
  ASSERT_TRUE(size) << size.error().message;
  EXPECT_EQ(*size, (std::pair{2560, 1440}));

  auto move = host_execute(o::MoveTo{1919.4, 1079.6});
  ASSERT_TRUE(move) << move.error().message;
  EXPECT_EQ(*move, "host MOVE_TO ok（输入坐标已从 1920x1080 映射到宿主主屏 2560x1440）");
  EXPECT_EQ(pointer(), (std::pair{2559, 1439}));
  ASSERT_TRUE(host_execute(o::Click{OsworldButton::Left, 960.0, 540.0, 3}));
  EXPECT_EQ(pointer(), (std::pair{1280, 720}));
  ASSERT_TRUE(host_execute(o::Scroll{0, 0}));

  make_window(0, 0, 1280, 720, 0xff0000, "red", "Red");
  auto shot = host_screenshot();
  ASSERT_TRUE(shot) << shot.error().message;
  const std::string prefix = "__ATTACH_IMAGE__\n" + (temp_ / "pelora-host-desktop").string() + "/screenshot-";
  ASSERT_TRUE(shot->starts_with(prefix)) << *shot;
  const std::string path = shot->substr(17, shot->find('\n', 17) - 17);
  EXPECT_TRUE(shot->ends_with(
      "\n宿主桌面 screenshot（已归一化到 1920x1080；实际主屏 2560x1440）\n"
      "坐标按 1920x1080 输出；host bridge 会映射到主屏实际像素。桌面像素不是 browser 视口坐标。"))
      << *shot;
  auto image = base::image::decode_image(**base::read_file_bytes(path));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->width, 1920u);
  EXPECT_EQ(image->height, 1080u);
  // The red quarter of the screen is the red quarter of the normalised picture.
  const std::size_t inside = (std::size_t{200} * 1920 + 400) * 4;
  const std::size_t outside = (std::size_t{900} * 1920 + 1500) * 4;
  EXPECT_GT(image->rgba[inside], 250);
  EXPECT_LT(image->rgba[outside], 5);
}

TEST_F(HostOnDisplay, KeysReachTheFocusedWindow) {
  focus_input_window();
  key_events();
  auto typed = host_execute(o::Typing{"aé"});
  ASSERT_TRUE(typed) << typed.error().message;
  EXPECT_EQ(*typed, "host TYPING ok（输入坐标已从 1920x1080 映射到宿主主屏 2560x1440）");
  EXPECT_EQ(key_events(), (std::vector<std::string>{"+a", "-a", "+eacute", "-eacute"}));

  ASSERT_TRUE(host_execute(o::Hotkey{{"ctrl", "shift", "t"}}));
  EXPECT_EQ(key_events(),
            (std::vector<std::string>{"+Control_L", "+Shift_L", "+t", "-t", "-Shift_L", "-Control_L"}));

  auto unmapped = host_execute(o::Hotkey{{"ctrl", "f21"}});
  ASSERT_FALSE(unmapped);
  EXPECT_EQ(unmapped.error().message, "键名 \"f21\" 已通过官方键名检查，但在此平台没有对应的按键");
  EXPECT_TRUE(key_events().empty());

  // The space key by its character; the word "space" is no official name.
  ASSERT_TRUE(host_execute(o::Press{" "}));
  EXPECT_EQ(key_events(), (std::vector<std::string>{"+space", "-space"}));
  auto word = host_execute(o::Press{"space"});
  ASSERT_FALSE(word);
  EXPECT_EQ(word.error().message, "PRESS: 未知的官方键名 \"space\"");

  const auto done = host_execute(o::Done{});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "DONE 是控制信号，不是可执行的桌面动作");
}

TEST(HostWithoutDisplay, StatusShowsTheXErrorText) {
  ScopedEnv enabled("ZELT_HOST_DESKTOP", "1");
  ScopedEnv dry("ZELT_HOST_DESKTOP_DRY_RUN", std::nullopt);
  ScopedEnv display("DISPLAY", std::nullopt);
  EXPECT_EQ(*host_status(),
            "host desktop online（screen=unknown(宿主输入后端初始化失败: cannot open X display: $DISPLAY is not set"
            "（macOS：系统设置 → 隐私与安全性 → 辅助功能，勾选本应用后重启）), ZELT_HOST_DESKTOP=1）");
  auto click = host_execute(o::Click{});
  ASSERT_FALSE(click);
  EXPECT_EQ(click.error().message,
            "宿主输入后端初始化失败: cannot open X display: $DISPLAY is not set（macOS：系统设置 → 隐私与安全性 → "
            "辅助功能，勾选本应用后重启）");
}

}  // namespace
}  // namespace zelt::desktop
