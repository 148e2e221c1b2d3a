#include "ai/attachments/attachments.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "ai/attachments/attachments_testing.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/secret_guard/binary_text.hpp"
#include "base/file_bytes.hpp"
#include "base/image/image.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "log/log.hpp"

namespace zelt::attachments {
namespace {

namespace fs = std::filesystem;
namespace image = base::image;
using testing::write_text;
using zelt::testing::ScopedEnv;
using zelt::testing::ScopedTempDir;

image::Image solid(std::uint32_t width, std::uint32_t height, bool alpha) {
  image::Image picture{width, height, alpha, {}};
  picture.rgba.assign(static_cast<std::size_t>(width) * height * 4, 90);
  if (!alpha)
    for (std::size_t i = 3; i < picture.rgba.size(); i += 4) picture.rgba[i] = 255;
  return picture;
}

std::string png_of(std::uint32_t width, std::uint32_t height, bool alpha) {
  auto png = image::encode_png(solid(width, height, alpha));
  EXPECT_TRUE(png) << png.error().message;
  return png ? *png : std::string();
}

// The bytes and MIME type of an image part's data address.
std::pair<std::string, std::string> image_part_data(const nlohmann::json& part) {
  const std::string url = part.at("image_url").at("url");
  const auto semicolon = url.find(';');
  const auto comma = url.find(',');
  auto bytes = secret_guard::base64_decode(std::string_view(url).substr(comma + 1));
  EXPECT_TRUE(bytes);
  return {bytes ? *bytes : std::string(), url.substr(5, semicolon - 5)};
}

// Every test works in a temporary folder of its own that is also the system temporary folder.
class AttachmentTest : public ::testing::Test {
 protected:
  AttachmentTest() : tmp_env_("TMPDIR", dir_.path().string()) {}

  MessageAttachment file(std::string_view name, std::string_view content, AttachmentKind kind) {
    write_text(dir_ / "in" / name, content);
    return {dir_ / "in" / name, std::string(name), kind};
  }

  ScopedTempDir dir_;
  ScopedEnv tmp_env_;
};

TEST_F(AttachmentTest, ContentShapes) {
  const auto image = file("shot.png", png_of(20, 10, false), AttachmentKind::Image);
  const auto notes = file("notes.txt", "line one", AttachmentKind::Document);

  EXPECT_EQ(classify_attachment("", {}, true), nlohmann::json(""));
  EXPECT_EQ(classify_attachment("  ", {}, true), nlohmann::json("  "));

  auto only_image = classify_attachment(" \n", std::vector{image}, true);
  ASSERT_TRUE(only_image) << only_image.error();
  ASSERT_TRUE(only_image->is_array());
  ASSERT_EQ(only_image->size(), 1u);
  EXPECT_EQ((*only_image)[0]["type"], "image_url");

  auto only_document = classify_attachment("", std::vector{notes}, true);
  ASSERT_TRUE(only_document) << only_document.error();
  EXPECT_EQ(*only_document, nlohmann::json("[附件 notes.txt · 文档]\n```\nline one\n```"));

  auto both = classify_attachment(" ask ", std::vector{notes, image}, false);
  ASSERT_TRUE(both) << both.error();
  ASSERT_EQ(both->size(), 3u);
  EXPECT_EQ((*both)[0], (nlohmann::json{{"type", "text"}, {"text", " ask "}}));
  EXPECT_EQ((*both)[2]["text"],
            "[图片附件 shot.png]\n当前模型未启用视觉解析，本轮仅记录图片文件名与任务意图。"
            "若需像素级分析，请切换支持视觉的模型后重试。");
}

TEST_F(AttachmentTest, DocumentLengthLimit) {
  std::string exact;
  for (int i = 0; i < 32000; ++i) exact += "文";
  auto accepted = classify_attachment("", std::vector{file("exact.md", exact, AttachmentKind::Document)}, true);
  ASSERT_TRUE(accepted) << accepted.error();
  auto refused = classify_attachment("q", std::vector{file("long.md", exact + "x", AttachmentKind::File)}, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "文档 long.md 解码后过长，请用 read_file 工具读取");
  auto missing = classify_attachment("q", std::vector{MessageAttachment{dir_ / "gone.txt", "gone.txt",
                                                                          AttachmentKind::Document}},
                                     true);
  EXPECT_FALSE(missing);
}

TEST_F(AttachmentTest, ImagesAreBoundedForTheModel) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string mime;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> resized;  // none: sent as read
  };
  std::string random_bytes(4096, '\0');
  for (std::size_t i = 0; i < random_bytes.size(); ++i) random_bytes[i] = static_cast<char>((i * 7919 + 13) % 251);
  const std::vector<Case> cases = {
      {"big.png", png_of(4000, 3000, false), "image/jpeg", std::pair{1568u, 1176u}},
      {"big-alpha.png", png_of(4000, 3000, true), "image/png", std::pair{1568u, 1176u}},
      {"wide.png", png_of(1568, 800, false), "image/png", std::nullopt},
      {"photo.heic", random_bytes, "image/jpeg", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto content = classify_attachment("", std::vector{file(c.name, c.bytes, AttachmentKind::Image)}, true);
    ASSERT_TRUE(content) << content.error();
    const auto [bytes, mime] = image_part_data((*content)[0]);
    EXPECT_EQ(mime, c.mime);
    if (!c.resized) {
      EXPECT_EQ(bytes, c.bytes);
      continue;
    }
    EXPECT_EQ(image::recognise_image_format(bytes), c.mime == "image/png" ? image::ImageFormat::Png
                                                                           : image::ImageFormat::Jpeg);
    EXPECT_EQ(image::image_dimensions(bytes), *c.resized);
  }
  auto empty = classify_attachment("", std::vector{file("empty.png", "", AttachmentKind::Image)}, true);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "图片附件 empty.png 读取失败");
}

// On a machine without the image library an image goes to the model as read; only the resizing
// is lost. A fresh child process stands for that machine (the module is opened once a process).
TEST_F(AttachmentTest, AnImageIsSentAsReadWithoutTheImageLibrary) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto send_without_library = [&] {
    ::setenv("ZELT_IMAGE_MODULE", "/nonexistent/libzelt_image_magick.so", 1);
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    auto content = classify_attachment("", std::vector{file("shot.png", png, AttachmentKind::Image)}, true);
    const std::pair<std::string, std::string> sent(png, "image/png");
    const bool as_read = content && image_part_data((*content)[0]) == sent;
    std::fprintf(stderr, "%s|%s\n", as_read ? "as read" : "changed", image::image_support().error().message.c_str());
    std::exit(as_read ? 0 : 1);
  };
  EXPECT_EXIT(send_without_library(), ::testing::ExitedWithCode(0),
              "as read\\|image support is not available: install the Debian package");
}

TEST_F(AttachmentTest, IncomingAttachmentsAreStoredPrivately) {
  struct Case {
    std::string type;
    std::string mime;
    std::string extension;
    AttachmentKind kind;
  };
  const std::vector<Case> cases = {
      {"image", "image/png", "png", AttachmentKind::Image},
      {"other", "image/JPEG", "bin", AttachmentKind::File},
      {"", "image/jpeg", "jpg", AttachmentKind::Image},
      {"", "text/markdown", "md", AttachmentKind::Document},
      {"document", "application/octet-stream", "bin", AttachmentKind::Document},
  };
  const std::string batch = new_attachment_batch();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.mime);
    auto saved = save_incoming_attachment(c.type, c.mime, secret_guard::base64_encode("bytes"), i, batch);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->name, fmt::format("attachment-{}-{}.{}", batch, i, c.extension));
    EXPECT_EQ(saved->kind, c.kind);
    EXPECT_EQ(base::read_file_bytes(saved->path).value(), std::optional<std::string>("bytes"));
  }
  auto folder = attachment_folder();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(folder->parent_path(), dir_.path());
  struct stat info {};
  ASSERT_EQ(::stat(folder->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // Another message's first attachment is a file of its own.
  auto first = save_incoming_attachment("image", "image/png", "AAAA", 0, batch);
  auto later = save_incoming_attachment("image", "image/png", "AAAA", 0, new_attachment_batch());
  ASSERT_TRUE(first && later);
  EXPECT_NE(first->path, later->path);

  auto bad = save_incoming_attachment("image", "image/png", "QUJD=", 9, batch);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("附件解码失败: ")) << bad.error();
  EXPECT_FALSE(fs::exists(*folder / fmt::format("attachment-{}-9.png", batch)));
}

TEST_F(AttachmentTest, RefusesAFolderThatIsALinkOrNotPrivate) {
  const fs::path folder = dir_ / fmt::format("zelt-agent-attachments-{}", ::geteuid());
  fs::create_directories(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", folder);
  EXPECT_FALSE(attachment_folder());
  EXPECT_FALSE(save_incoming_attachment("image", "image/png", "AAAA", 0, "x"));
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));

  fs::remove(folder);
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::all);
  auto made = attachment_folder();
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(AttachmentTest, Listing) {
  EXPECT_EQ(attachment_listing_text({}), "");
  const std::vector<MessageAttachment> attachments = {
      {"/t/data.csv", "data.csv", AttachmentKind::Document},
      {"/t/notes.txt", "notes.txt", AttachmentKind::File},
      {"/t/Report.DOCX", "Report.DOCX", AttachmentKind::File},
      {"/t/p.png", "p.png", AttachmentKind::Image},
  };
  EXPECT_EQ(attachment_listing_text(attachments),
            "[附件]\n"
            "- data.csv（文档）：/t/data.csv——二进制文档：用 convert_to_markdown(\"/t/data.csv\") 转换后阅读\n"
            "- notes.txt（文件）：/t/notes.txt——用 read_file 读取（文本类）\n"
            "- Report.DOCX（文件）：/t/Report.DOCX——二进制文档：用 convert_to_markdown(\"/t/Report.DOCX\") 转换后阅读\n"
            "- p.png（图片）：/t/p.png");
}

bool log_holds(std::string_view line) {
  for (const auto& logged : log::read_main_log_tail(50))
    if (logged.find(line) != std::string::npos) return true;
  return false;
}

TEST_F(AttachmentTest, RemoteConversionByMode) {
  struct Case {
    std::string name;
    config::RemoteAttachMode mode;
    std::string model;
    std::vector<std::string> converted;
  };
  const std::vector<Case> cases = {
      {"always_convert, vision", config::RemoteAttachMode::AlwaysConvert, "gpt-4o", {"report.pdf"}},
      {"auto, vision", config::RemoteAttachMode::Auto, "gpt-4o", {}},
      {"direct, vision", config::RemoteAttachMode::Direct, "gpt-4o", {}},
      {"direct, text model", config::RemoteAttachMode::Direct, "text-only-model", {}},
      {"auto, text model", config::RemoteAttachMode::Auto, "text-only-model", {"report.pdf", "photo.jpg"}},
  };
  const std::vector<MessageAttachment> attachments = {
      {"/t/report.pdf", "report.pdf", AttachmentKind::Document},
      {"/t/photo.jpg", "photo.jpg", AttachmentKind::Image},
      {"/t/notes.txt", "notes.txt", AttachmentKind::Document},
      {"/t/blob.pdf", "blob.pdf", AttachmentKind::File},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config::AiConfig config;
    config.task.remote_attach_mode = c.mode;
    config.model = c.model;
    for (auto& profile : config.api_profiles) profile.model = c.model;
    std::vector<std::string> converted;
    const auto result = convert_remote_attachment_to_markdown(
        attachments, config, [&](const MessageAttachment& attachment) -> std::expected<MessageAttachment, std::string> {
          converted.push_back(attachment.name);
          return MessageAttachment{"/t/md", attachment.name + ".md", AttachmentKind::Document};
        });
    EXPECT_EQ(converted, c.converted);
    ASSERT_EQ(result.size(), attachments.size());
    for (std::size_t i = 0; i < attachments.size(); ++i) {
      const bool was_converted = std::ranges::find(c.converted, attachments[i].name) != c.converted.end();
      EXPECT_EQ(result[i].name, was_converted ? attachments[i].name + ".md" : attachments[i].name);
    }
  }

  config::AiConfig config;
  config.task.remote_attach_mode = config::RemoteAttachMode::AlwaysConvert;
  const auto kept = convert_remote_attachment_to_markdown(
      std::span(attachments).first(1), config,
      [](const MessageAttachment&) -> std::expected<MessageAttachment, std::string> {
        return std::unexpected(std::string("no converter"));
      });
  EXPECT_EQ(kept, std::vector(attachments.begin(), attachments.begin() + 1));
  EXPECT_TRUE(log_holds("远程附件自动转 Markdown: report.pdf"));
  EXPECT_TRUE(log_holds("远程附件转换失败（保留原附件走提示兜底）: report.pdf —— no converter"));
}

TEST_F(AttachmentTest, ConvertedTextIsStoredAndCut) {
  const fs::path py = dir_ / "py";
  ScopedEnv python_path("PYTHONPATH", py.string());
  testing::write_markitdown_stub(py, "sys.stdout.write('字' * 30001)");
  MarkitdownAvailabilityCache cache;
  ConversionSettings settings;
  settings.cache = &cache;
  const auto source = file("slides.pptx", "x", AttachmentKind::Document);
  auto converted = convert_attachment_to_markdown(source, settings);
  ASSERT_TRUE(converted) << converted.error();
  EXPECT_EQ(converted->name, "slides.pptx.md");
  EXPECT_EQ(converted->kind, AttachmentKind::Document);
  EXPECT_EQ(converted->path.parent_path(), attachment_folder().value());
  EXPECT_TRUE(converted->path.filename().string().starts_with("remote_attach_md_"));
  const auto text = base::read_file_bytes(converted->path).value().value();
  std::string expected;
  for (int i = 0; i < 30000; ++i) expected += "字";
  EXPECT_EQ(text, expected + "…\n（全文过长，已截断至 30000 字符，可用 read_file 读取原文件）");

  testing::write_markitdown_stub(py, "print('')");
  auto failed = convert_attachment_to_markdown(source, settings);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "转换结果为空（扫描版 PDF 可能无文本层，需 OCR 方案）");
}

}  // namespace
}  // namespace zelt::attachments
