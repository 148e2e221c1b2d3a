#include "base/image/image.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace zelt::base::image {
namespace {

Image solid(std::uint32_t width, std::uint32_t height, std::uint8_t alpha) {
  Image image{width, height, alpha != 255, {}};
  image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    image.rgba[i] = 200;
    image.rgba[i + 1] = 40;
    image.rgba[i + 2] = 10;
    image.rgba[i + 3] = alpha;
  }
  return image;
}

void put_le(std::string& out, std::size_t at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A BMP header that claims `width` × `height` 24-bit pixels with almost none of them present.
std::string bmp_claiming(std::uint32_t width, std::uint32_t height) {
  std::string bmp(54 + 16, '\0');
  bmp[0] = 'B';
  bmp[1] = 'M';
  put_le(bmp, 2, static_cast<std::uint32_t>(bmp.size()), 4);
  put_le(bmp, 10, 54, 4);
  put_le(bmp, 14, 40, 4);
  put_le(bmp, 18, width, 4);
  put_le(bmp, 22, height, 4);
  put_le(bmp, 26, 1, 2);
  put_le(bmp, 28, 24, 2);
  return bmp;
}

TEST(ImageTest, RecognisesFormatsByTheirFirstBytes) {
  struct Case {
    std::string bytes;
    std::optional<ImageFormat> format;
  };
  const std::vector<Case> cases = {
      {std::string("\x89PNG\r\n\x1a\n....", 12), ImageFormat::Png},
      {std::string("\xFF\xD8\xFF\xE0", 4), ImageFormat::Jpeg},
      {"GIF89a....", ImageFormat::Gif},
      {"GIF87a....", ImageFormat::Gif},
      {bmp_claiming(2, 2), ImageFormat::Bmp},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), ImageFormat::Webp},
      {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), std::nullopt},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", std::nullopt},
      {"push graphic-context\nimage over 0,0 0,0 'https://example.invalid/x'", std::nullopt},
      {std::string("\0\0\0\x18" "ftypheic", 12), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 12));
    EXPECT_EQ(recognise_image_format(c.bytes), c.format);
  }
}

TEST(ImageTest, PngAndJpegRoundTripThroughTheDecoder) {
  const Image opaque = solid(40, 30, 255);
  const Image translucent = solid(40, 30, 128);

  auto png = encode_png(translucent);
  ASSERT_TRUE(png) << png.error().message;
  EXPECT_EQ(recognise_image_format(*png), ImageFormat::Png);
  auto decoded = decode_image(*png);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoded->width, 40u);
  EXPECT_EQ(decoded->height, 30u);
  EXPECT_TRUE(decoded->has_alpha);
  EXPECT_EQ(decoded->rgba, translucent.rgba);

  auto rgb_png = encode_png(opaque);
  ASSERT_TRUE(rgb_png) << rgb_png.error().message;
  auto rgb = decode_image(*rgb_png);
  ASSERT_TRUE(rgb) << rgb.error().message;
  EXPECT_FALSE(rgb->has_alpha);
  EXPECT_EQ(rgb->rgba, opaque.rgba);

  auto jpeg = encode_jpeg(opaque, 80);
  ASSERT_TRUE(jpeg) << jpeg.error().message;
  EXPECT_EQ(recognise_image_format(*jpeg), ImageFormat::Jpeg);
  auto from_jpeg = decode_image(*jpeg);
  ASSERT_TRUE(from_jpeg) << from_jpeg.error().message;
  EXPECT_FALSE(from_jpeg->has_alpha);
  EXPECT_EQ((std::pair{from_jpeg->width, from_jpeg->height}), (std::pair{40u, 30u}));
  EXPECT_NEAR(from_jpeg->rgba[0], 200, 6);
  EXPECT_EQ(from_jpeg->rgba[3], 255);
}

TEST(ImageTest, ResizesByScaleAndToAnExactSize) {
  const Image image = solid(4000, 3000, 255);
  auto scaled = scale_image(image, 1568.0 / 4000.0);
  ASSERT_TRUE(scaled) << scaled.error().message;
  EXPECT_EQ((std::pair{scaled->width, scaled->height}), (std::pair{1568u, 1176u}));
  EXPECT_EQ(scaled->rgba.size(), std::size_t{1568} * 1176 * 4);
  EXPECT_NEAR(scaled->rgba[4 * 700], 200, 1);

  auto exact = resize_image(solid(10, 10, 255), 3, 17);
  ASSERT_TRUE(exact) << exact.error().message;
  EXPECT_EQ((std::pair{exact->width, exact->height}), (std::pair{3u, 17u}));

  auto tiny = scale_image(solid(1000, 2, 255), 0.001);
  ASSERT_TRUE(tiny) << tiny.error().message;
  EXPECT_EQ((std::pair{tiny->width, tiny->height}), (std::pair{1u, 1u}));
}

TEST(ImageTest, RefusesWhatItCannotOrMustNotDecode) {
  const std::vector<std::string> inputs = {
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>",
      std::string("\x89PNG\r\n\x1a\n" "broken", 14),
      bmp_claiming(60000, 60000),
      bmp_claiming(16000, 16000),
      "not an image at all",
  };
  for (const auto& bytes : inputs) {
    SCOPED_TRACE(bytes.substr(0, 12));
    EXPECT_FALSE(decode_image(bytes));
  }
  EXPECT_FALSE(resize_image(Image{2, 2, false, {1, 2, 3}}, 1, 1));
  EXPECT_FALSE(encode_jpeg(solid(2, 2, 255), 0));
}

TEST(ImageTest, ReadsDimensionsWithoutDecodingPixels) {
  auto png = encode_png(solid(7, 5, 255));
  ASSERT_TRUE(png);
  EXPECT_EQ(image_dimensions(*png), (std::pair{7u, 5u}));
  EXPECT_FALSE(image_dimensions("GIF89a"));
}

// The module is opened once per process, so the machine without the image library is stood for
// in a fresh child process whose module path names nothing.
TEST(ImageTest, WithoutTheModuleEveryOperationNamesThePackage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("ZELT_IMAGE_MODULE", "/nonexistent/libzelt_image_magick.so", 1);
        const std::string png("\x89PNG\r\n\x1a\n....", 12);
        auto support = image_support();
        auto decoded = decode_image(png);
        auto encoded = encode_png(solid(2, 2, 255));
        const bool same = !support && !decoded && !encoded && decoded.error() == support.error() &&
                          encoded.error() == support.error();
        std::fprintf(stderr, "%s|%s\n", same ? "same" : "different", support ? "" : support.error().message.c_str());
        // Recognition needs no library.
        std::exit(recognise_image_format(png) == ImageFormat::Png ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "same\\|image support is not available: install the Debian package libmagick\\+\\+-6\\.q16-8");
}

}  // namespace
}  // namespace zelt::base::image
