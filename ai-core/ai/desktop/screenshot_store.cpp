#include "ai/desktop/screenshot_store.hpp"

#include <unistd.h>

#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "ai/desktop/desktop_action.hpp"
#include "ai/desktop/new_file.hpp"

namespace zelt::desktop {

Result<std::filesystem::path> store_normalised_screenshot(base::image::Image image, std::string_view folder,
                                                          std::string_view not_image, std::string_view save_failed) {
  const auto fail = [](std::string text) { return std::unexpected(Error(std::move(text))); };
  if (image.width != kCanonicalWidth || image.height != kCanonicalHeight) {
    auto resized = base::image::resize_image(image, kCanonicalWidth, kCanonicalHeight);
    if (!resized) return fail(fmt::format("{}: {}", not_image, resized.error().message));
    image = std::move(*resized);
  }
  const std::filesystem::path directory = std::filesystem::temp_directory_path() / folder;
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) return fail(fmt::format("创建截图目录失败: {}", ec.message()));
  auto png = base::image::encode_png(image);
  if (!png) return fail(fmt::format("{}: {}", save_failed, png.error().message));
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  const std::filesystem::path path = directory / fmt::format("screenshot-{}-{}.png", ::getpid(), nanos);
  if (auto written = write_new_file(path, *png); !written) {
    return fail(fmt::format("{}: {}", save_failed, written.error().message()));
  }
  return path;
}

}  // namespace zelt::desktop
