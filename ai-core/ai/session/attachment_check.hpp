// The checks a file passes before it enters a conversation as an attachment (a tool's
// screenshot, media a chat platform delivered, a file a tool attaches): its kind by extension and
// its size against the limit of that kind. Reading and encoding the file are the caller's.
// Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/attachments/attachments.hpp"

namespace zelt::session {

enum class FileKind { Image, Text, Other };

inline constexpr std::uintmax_t kImageAttachmentLimit = 4194304;
inline constexpr std::uintmax_t kTextAttachmentLimit = 262144;

// By the ASCII-lower-cased extension of the last component: png, jpg, jpeg, gif, bmp, svg, webp
// are images; md, rs, py, js, ts, txt, yml, yaml, css, xml, csv, json, toml, html texts; every
// other extension, none, or one that is not valid UTF-8, Other.
FileKind file_kind_from_extension(const std::filesystem::path& path);

// An attachment as passed in: its path and the caller's accompanying value.
struct AttachmentRef {
  std::filesystem::path path;
  nlohmann::json value;
};

struct AttachmentInfo {
  AttachmentRef attachment;
  // The last path component (invalid UTF-8 replaced), the whole path when there is none.
  std::string file_name;
  FileKind kind = FileKind::Other;
};

// The attachment's name and kind when it is a regular file within its kind's limit (an image up
// to 4 MiB, anything else up to 256 KiB, both inclusive). Errors: "不是文件: {path}",
// "文件过大（>{limit} 字节）: {path}" or the system's text when the metadata cannot be read.
std::expected<AttachmentInfo, std::string> inspect_attachment_file(AttachmentRef attachment);

// The message attachment of a file on disk (a picture a chat platform delivered): its path, its
// name and its kind (Image, Document for texts, File), after inspect_attachment_file's checks,
// whose errors it gives.
std::expected<attachments::MessageAttachment, std::string> describe_image_file(const std::filesystem::path& path);

}  // namespace zelt::session
