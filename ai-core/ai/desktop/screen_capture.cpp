#include "ai/desktop/screen_capture.hpp"

#include <chrono>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "ai/desktop/new_file.hpp"
#include "base/image/image.hpp"
#include "base/text_case.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::desktop {
namespace {

constexpr std::string_view kFullFailed = "全屏截图失败：屏幕捕获不可用（Windows 上没有命令行截图可退回）";
// The list goes into the conversation, so long titles are cut.
constexpr std::size_t kListedTitleChars = 30;

}  // namespace

Result<std::filesystem::path> save_capture_png(const platform::RgbaImage& image, std::string_view label) {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::seconds>(since).count();
  base::image::Image png_image;
  png_image.width = image.width;
  png_image.height = image.height;
  png_image.has_alpha = true;
  png_image.rgba = image.rgba;
  auto png = base::image::encode_png(png_image);
  if (!png) return fail(fmt::format("截图保存失败: {}", png.error().message));
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  for (int n = 1; n <= 1000; ++n) {
    const std::string name = n == 1 ? fmt::format("zelt_ai_{}_{}.png", label, secs)
                                    : fmt::format("zelt_ai_{}_{}_{}.png", label, secs, n);
    auto written = write_new_file(folder / name, *png);
    if (written) return folder / name;
    if (written.error() != std::errc::file_exists) return fail(fmt::format("截图保存失败: {}", written.error().message()));
  }
  return fail(fmt::format("截图保存失败: {}", std::make_error_code(std::errc::file_exists).message()));
}

bool window_title_matches(std::string_view lowered_fragment, platform::ScreenCapture& capture,
                          platform::WindowHandle window) {
  const auto title = capture.window_title(window);
  return title && base::to_unicode_lower(*title).find(lowered_fragment) != std::string::npos;
}

std::optional<CapturableWindow> window_list_entry(platform::ScreenCapture& capture, platform::WindowHandle window) {
  auto app = capture.window_app_name(window);
  if (!app || app->empty()) return std::nullopt;
  const std::string title = capture.window_title(window).value_or("");
  return CapturableWindow{std::move(*app), base::cut_chars(title, kListedTitleChars, "…")};
}

Result<std::filesystem::path> capture_full() {
  auto capture = platform::ScreenCapture::open();
  if (!capture) return fail(std::string(kFullFailed));
  auto monitors = capture->monitors();
  if (!monitors || monitors->empty()) return fail(std::string(kFullFailed));
  auto image = capture->capture_monitor(monitors->front());
  if (!image) {
    log::warn("ai.screen_capture",
              fmt::format("全屏捕获失败，退回命令行截图（此版本没有命令行截图）: {}", image.error().message));
    return fail(std::string(kFullFailed));
  }
  return save_capture_png(*image, "capture_full");
}

Result<std::filesystem::path> capture_monitor(std::uint64_t index) {
  auto capture = platform::ScreenCapture::open();
  if (!capture) return fail(fmt::format("显示器枚举失败: {}", capture.error().message));
  auto monitors = capture->monitors();
  if (!monitors) return fail(fmt::format("显示器枚举失败: {}", monitors.error().message));
  if (index >= monitors->size()) return fail(fmt::format("显示器索引 {} 越界（共 {} 个）", index, monitors->size()));
  auto image = capture->capture_monitor((*monitors)[index]);
  if (!image) return fail(fmt::format("显示器捕获失败: {}", image.error().message));
  return save_capture_png(*image, "capture_monitor");
}

Result<std::filesystem::path> capture_window(std::string_view fragment) {
  const std::string query = base::to_unicode_lower(base::trim_unicode_space(fragment));
  if (query.empty()) return fail("窗口标题片段为空");
  auto capture = platform::ScreenCapture::open();
  if (!capture) return fail(fmt::format("窗口枚举失败: {}", capture.error().message));
  auto windows = capture->windows();
  if (!windows) return fail(fmt::format("窗口枚举失败: {}", windows.error().message));
  std::optional<platform::WindowHandle> chosen;
  std::uint64_t chosen_area = 0;
  for (const platform::WindowHandle window : *windows) {
    if (!window_title_matches(query, *capture, window)) continue;
    auto size = capture->window_size(window);
    const std::uint64_t area = size ? std::uint64_t{size->first} * size->second : 0;
    if (!chosen || area >= chosen_area) {
      chosen = window;
      chosen_area = area;
    }
  }
  if (!chosen) return fail(fmt::format("未找到标题含「{}」的窗口", fragment));
  auto image = capture->capture_window(*chosen);
  if (!image) return fail(fmt::format("窗口捕获失败（若窗口已最小化请先恢复）: {}", image.error().message));
  return save_capture_png(*image, "capture_window");
}

std::vector<CapturableWindow> list_capturable_windows() {
  std::vector<CapturableWindow> out;
  auto capture = platform::ScreenCapture::open();
  if (!capture) return out;
  auto windows = capture->windows();
  if (!windows) return out;
  for (const platform::WindowHandle window : *windows)
    if (auto entry = window_list_entry(*capture, window)) out.push_back(std::move(*entry));
  return out;
}

}  // namespace zelt::desktop
