#include "ai/session/attachment_check.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::session {
namespace {

TEST(AttachmentCheck, KindsByExtension) {
  const struct {
    const char* name;
    FileKind kind;
  } cases[] = {{"PHOTO.JPEG", FileKind::Image}, {"shot.webp", FileKind::Image}, {"notes.Md", FileKind::Text},
               {"a/b/config.toml", FileKind::Text}, {"archive.tar.gz", FileKind::Other}, {"Makefile", FileKind::Other},
               {"image.tiff", FileKind::Other},      {"a.c", FileKind::Other},           {".png", FileKind::Other},
               {"bad.\xff\xfe", FileKind::Other}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(file_kind_from_extension(c.name), c.kind);
  }
}

TEST(AttachmentCheck, SizesUpToTheLimitOfTheKindPass) {
  zelt::testing::ScopedTempDir dir;
  const auto write = [&](const char* name, std::size_t bytes) {
    const auto path = dir / name;
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
    return path;
  };
  const struct {
    const char* name;
    std::size_t bytes;
    const char* error;  // empty: passes
  } cases[] = {
      {"ok.png", 4194304, ""},
      {"big.png", 4194305, "文件过大（>4194304 字节）: "},
      {"ok.txt", 262144, ""},
      {"big.txt", 262145, "文件过大（>262144 字节）: "},
      {"big.bin", 262145, "文件过大（>262144 字节）: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = write(c.name, c.bytes);
    auto info = inspect_attachment_file({path, nlohmann::json("caller")});
    if (*c.error == '\0') {
      ASSERT_TRUE(info) << info.error();
      EXPECT_EQ(info->file_name, c.name);
      EXPECT_EQ(info->attachment.value, "caller");
    } else {
      ASSERT_FALSE(info);
      EXPECT_EQ(info.error(), c.error + path.string());
    }
  }
  auto folder = inspect_attachment_file({dir.path(), nullptr});
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "不是文件: " + dir.path().string());
  EXPECT_EQ(inspect_attachment_file({dir / "missing.png", nullptr}).error(), "不是文件: " + (dir / "missing.png").string());
}

}  // namespace
}  // namespace zelt::session
