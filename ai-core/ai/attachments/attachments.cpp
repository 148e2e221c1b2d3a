#include "ai/attachments/attachments.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "ai/config/ai_config.hpp"
#include "ai/provider/model_capabilities.hpp"
#include "ai/secret_guard/binary_text.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/image/image.hpp"
#include "base/private_folders.hpp"
#include "base/text_decoding.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "log/log.hpp"

namespace zelt::attachments {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAttachmentsLog = "ai.attach";

struct MimeRow {
  std::string_view mime;
  std::string_view extension;
  // The kind of a stored file of this extension when the sender named none.
  AttachmentKind kind;
};

constexpr std::array<MimeRow, 10> kMimeTable = {{
    {"image/png", "png", AttachmentKind::Image},
    {"image/gif", "gif", AttachmentKind::Image},
    {"image/bmp", "bmp", AttachmentKind::Image},
    {"image/jpg", "jpg", AttachmentKind::Image},
    {"image/jpeg", "jpg", AttachmentKind::Image},
    {"image/webp", "webp", AttachmentKind::Image},
    {"image/svg+xml", "svg", AttachmentKind::Image},
    {"text/plain", "txt", AttachmentKind::Document},
    {"text/markdown", "md", AttachmentKind::Document},
    {"application/json", "json", AttachmentKind::Document},
}};

const MimeRow* mime_row(std::string_view mime) {
  const auto it = std::ranges::find(kMimeTable, mime, &MimeRow::mime);
  return it == kMimeTable.end() ? nullptr : &*it;
}

std::string display(const fs::path& path) { return base::decode_utf8_lossy(path.string()); }

nlohmann::json text_part(std::string text) { return {{"type", "text"}, {"text", std::move(text)}}; }

// The bytes and MIME type an image is sent with: scaled down to kImageMaxSide on its longer side
// when it decodes and is larger, else as read.
std::pair<std::string, std::string> image_for_model(std::string bytes, std::string mime) {
  auto decoded = base::image::decode_image(bytes);
  if (!decoded) return {std::move(bytes), std::move(mime)};
  const std::uint32_t longer = std::max(decoded->width, decoded->height);
  if (longer <= kImageMaxSide) return {std::move(bytes), std::move(mime)};
  auto scaled = base::image::scale_image(*decoded, static_cast<double>(kImageMaxSide) / longer);
  if (!scaled) return {std::move(bytes), std::move(mime)};
  auto encoded = scaled->has_alpha ? base::image::encode_png(*scaled)
                                   : base::image::encode_jpeg(*scaled, kImageJpegQuality);
  if (!encoded || encoded->empty()) return {std::move(bytes), std::move(mime)};
  return {std::move(*encoded), scaled->has_alpha ? "image/png" : "image/jpeg"};
}

std::uint64_t unix_nanos() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos);
}

}  // namespace

std::string_view attachment_kind_label(AttachmentKind kind) {
  switch (kind) {
    case AttachmentKind::Image: return "图片";
    case AttachmentKind::Document: return "文档";
    case AttachmentKind::File: return "文件";
  }
  return "文件";
}

bool is_convertible_extension(std::string_view extension) {
  static constexpr std::array<std::string_view, 12> kConvertible = {"pdf", "doc",  "docx", "xls",  "xlsx", "ppt",
                                                                    "pptx", "htm", "html", "csv", "odt",  "epub"};
  return std::ranges::find(kConvertible, extension) != kConvertible.end();
}

std::string_view extension_for_mime(std::string_view mime) {
  const MimeRow* row = mime_row(mime);
  return row ? row->extension : "bin";
}

std::string_view image_mime_for_extension(std::string_view extension) {
  if (extension == "png") return "image/png";
  if (extension == "gif") return "image/gif";
  if (extension == "bmp") return "image/bmp";
  if (extension == "svg") return "image/svg+xml";
  if (extension == "webp") return "image/webp";
  return "image/jpeg";
}

std::expected<fs::path, std::string> attachment_folder() {
  std::error_code error;
  const fs::path temp = fs::temp_directory_path(error);
  if (error) return std::unexpected(error.message());
  const fs::path folder = temp / fmt::format("zelt-agent-attachments-{}", ::geteuid());
  if (auto made = base::create_private_folders(folder); !made) return std::unexpected(made.error().message);
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
    return std::unexpected(fmt::format("附件目录不可用（不是本用户的目录）: {}", display(folder)));
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
    return std::unexpected(std::error_code(errno, std::generic_category()).message());
  return folder;
}

std::string new_attachment_batch() {
  std::string id = base::uuid_v4();
  std::erase(id, '-');
  return id.substr(0, 16);
}

std::expected<MessageAttachment, std::string> save_incoming_attachment(std::string_view type, std::string_view mime,
                                                                       std::string_view data_base64,
                                                                       std::size_t position, std::string_view batch) {
  auto bytes = secret_guard::base64_decode(data_base64);
  if (!bytes) return std::unexpected("附件解码失败: " + bytes.error().message);
  auto folder = attachment_folder();
  if (!folder) return std::unexpected(std::move(folder.error()));
  const MimeRow* row = mime_row(mime);
  const std::string name =
      fmt::format("attachment-{}-{}.{}", batch, position, row ? row->extension : std::string_view("bin"));
  const fs::path path = *folder / name;
  if (auto written = base::atomic_write_owner_only(path, *bytes); !written)
    return std::unexpected(std::move(written.error().message));
  AttachmentKind kind = row ? row->kind : AttachmentKind::File;
  if (type == "image") kind = AttachmentKind::Image;
  if (type == "document") kind = AttachmentKind::Document;
  return MessageAttachment{path, name, kind};
}

std::expected<nlohmann::json, std::string> classify_attachment(std::string_view text,
                                                               std::span<const MessageAttachment> attachments,
                                                               bool accepts_images) {
  if (attachments.empty()) return nlohmann::json(std::string(text));
  auto parts = nlohmann::json::array();
  if (!base::is_unicode_blank(text)) parts.push_back(text_part(std::string(text)));
  for (const auto& attachment : attachments) {
    if (attachment.kind != AttachmentKind::Image) {
      auto bytes = base::read_file_bytes(attachment.path);
      if (!bytes) return std::unexpected(std::move(bytes.error().message));
      if (!*bytes) return std::unexpected(std::error_code(ENOENT, std::generic_category()).message());
      const std::string content = base::decode_text_auto(**bytes).text;
      if (base::count_chars(content) > kDocumentPartMaxChars)
        return std::unexpected(fmt::format("文档 {} 解码后过长，请用 read_file 工具读取", attachment.name));
      parts.push_back(text_part(fmt::format("[附件 {} · {}]\n```\n{}\n```", attachment.name,
                                            attachment_kind_label(attachment.kind), content)));
    } else if (!accepts_images) {
      parts.push_back(text_part(fmt::format(
          "[图片附件 {}]\n当前模型未启用视觉解析，本轮仅记录图片文件名与任务意图。若需像素级分析，请切换支持视觉的模型后重试。",
          attachment.name)));
    } else {
      std::string mime(image_mime_for_extension(lower_file_extension(attachment.path)));
      auto read = base::read_file_bytes(attachment.path);
      std::string bytes = read && *read ? std::move(**read) : std::string();
      auto [data, sent_mime] = image_for_model(std::move(bytes), std::move(mime));
      const std::string encoded = secret_guard::base64_encode(data);
      if (encoded.empty()) return std::unexpected(fmt::format("图片附件 {} 读取失败", attachment.name));
      parts.push_back({{"type", "image_url"},
                       {"image_url", {{"url", fmt::format("data:{};base64,{}", sent_mime, encoded)}}}});
    }
  }
  if (parts.size() == 1 && parts[0]["type"] == "text") return parts[0]["text"];
  return parts;
}

std::string attachment_listing_text(std::span<const MessageAttachment> attachments) {
  if (attachments.empty()) return {};
  std::string listing = "[附件]";
  for (const auto& attachment : attachments) {
    listing += fmt::format("\n- {}（{}）：{}", attachment.name, attachment_kind_label(attachment.kind),
                           display(attachment.path));
    if (attachment.kind == AttachmentKind::Image) continue;
    if (is_convertible_extension(lower_file_extension(attachment.path)))
      listing += fmt::format("——二进制文档：用 convert_to_markdown(\"{}\") 转换后阅读", display(attachment.path));
    else
      listing += "——用 read_file 读取（文本类）";
  }
  return listing;
}

std::expected<MessageAttachment, std::string> convert_attachment_to_markdown(const MessageAttachment& attachment,
                                                                            const ConversionSettings& settings) {
  auto text = convert_document_markitdown(attachment.path, settings);
  if (!text) return std::unexpected(std::move(text.error()));
  std::string stored = base::cut_chars(*text, kConvertedTextMaxChars,
                                       "…\n（全文过长，已截断至 30000 字符，可用 read_file 读取原文件）");
  auto folder = attachment_folder();
  if (!folder) return std::unexpected(std::move(folder.error()));
  const fs::path path = *folder / fmt::format("remote_attach_md_{}-{}.md", unix_nanos(), new_attachment_batch());
  if (auto written = base::atomic_write_owner_only(path, stored); !written)
    return std::unexpected(std::move(written.error().message));
  return MessageAttachment{path, attachment.name + ".md", AttachmentKind::Document};
}

std::vector<MessageAttachment> convert_remote_attachment_to_markdown(std::span<const MessageAttachment> attachments,
                                                                     const config::AiConfig& config,
                                                                     const AttachmentConverter& converter) {
  std::vector<MessageAttachment> result(attachments.begin(), attachments.end());
  const auto mode = config.task.remote_attach_mode;
  if (result.empty() || mode == config::RemoteAttachMode::Direct) return result;
  const bool accepts_images = provider::config_model_supports_vision(config);
  for (auto& attachment : result) {
    bool convert = false;
    if (attachment.kind == AttachmentKind::Image) {
      convert = !accepts_images;
    } else if (attachment.kind == AttachmentKind::Document) {
      convert = is_convertible_extension(lower_file_extension(attachment.path)) &&
                (mode == config::RemoteAttachMode::AlwaysConvert || !accepts_images);
    }
    if (!convert) continue;
    auto converted = converter ? converter(attachment) : convert_attachment_to_markdown(attachment);
    if (converted) {
      log::info(kAttachmentsLog, fmt::format("远程附件自动转 Markdown: {}", attachment.name));
      attachment = std::move(*converted);
    } else {
      log::warn(kAttachmentsLog,
                fmt::format("远程附件转换失败（保留原附件走提示兜底）: {} —— {}", attachment.name, converted.error()));
    }
  }
  return result;
}

}  // namespace zelt::attachments
