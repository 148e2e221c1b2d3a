#include "ai/session/attachment_check.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::session {

namespace {

constexpr std::array<std::string_view, 7> kImageExtensions{"png", "jpg", "jpeg", "gif", "bmp", "svg", "webp"};
constexpr std::array<std::string_view, 14> kTextExtensions{"md",  "rs",  "py",  "js",  "ts",   "txt",  "yml",
                                                           "yaml", "css", "xml", "csv", "json", "toml", "html"};

bool listed(const auto& table, std::string_view extension) {
  return std::find(table.begin(), table.end(), extension) != table.end();
}

}  // namespace

FileKind file_kind_from_extension(const std::filesystem::path& path) {
  const auto extension = path.extension().string();
  if (extension.size() < 2 || !base::is_valid_utf8(extension)) return FileKind::Other;
  const auto lower = base::ascii_lower(std::string_view(extension).substr(1));
  if (listed(kImageExtensions, lower)) return FileKind::Image;
  if (listed(kTextExtensions, lower)) return FileKind::Text;
  return FileKind::Other;
}

std::expected<AttachmentInfo, std::string> inspect_attachment_file(AttachmentRef attachment) {
  const auto& path = attachment.path;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::unexpected(fmt::format("不是文件: {}", path.string()));
  const auto size = std::filesystem::file_size(path, error);
  if (error) return std::unexpected(error.message());
  const auto kind = file_kind_from_extension(path);
  const auto limit = kind == FileKind::Image ? kImageAttachmentLimit : kTextAttachmentLimit;
  if (size > limit) return std::unexpected(fmt::format("文件过大（>{} 字节）: {}", limit, path.string()));
  const auto name = path.has_filename() ? path.filename().string() : path.string();
  AttachmentInfo info{std::move(attachment), base::decode_utf8_lossy(name), kind};
  return info;
}

std::expected<attachments::MessageAttachment, std::string> describe_image_file(const std::filesystem::path& path) {
  auto info = inspect_attachment_file({path, nullptr});
  if (!info) return std::unexpected(std::move(info.error()));
  const auto kind = info->kind == FileKind::Image  ? attachments::AttachmentKind::Image
                    : info->kind == FileKind::Text ? attachments::AttachmentKind::Document
                                                   : attachments::AttachmentKind::File;
  return attachments::MessageAttachment{path, std::move(info->file_name), kind};
}

}  // namespace zelt::session
