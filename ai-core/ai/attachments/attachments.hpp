// Files that arrive with a user message (from the IDE or web chat, from remote chat channels, a
// tool's screenshot): stored as attachment records pointing at files on disk, optionally turned
// into Markdown before the model sees them, made into the content of the model request, and
// listed in the text stored with the message.
//
// Incoming files live in a folder of this user's own inside the system temporary folder
// ("zelt-agent-attachments-{uid}", mode 0700; a folder of that name that is a link or belongs to
// someone else is refused), named "attachment-{batch}-{position}.{ext}": the batch is one random
// part per message, so a later message never replaces the file an earlier one still points to.
// Converted texts are written there too. Nothing here deletes them.
//
// Thread-safety: no shared state; conversion blocks the caller (see document_conversion.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/attachments/document_conversion.hpp"

namespace zelt::config {
struct AiConfig;
}

namespace zelt::attachments {

enum class AttachmentKind : std::uint8_t { Image = 0, Document = 1, File = 2 };

// "图片", "文档", "文件".
std::string_view attachment_kind_label(AttachmentKind kind);

struct MessageAttachment {
  std::filesystem::path path;
  std::string name;
  AttachmentKind kind = AttachmentKind::File;
  bool operator==(const MessageAttachment&) const = default;
};

inline constexpr std::size_t kDocumentPartMaxChars = 32000;
inline constexpr std::size_t kConvertedTextMaxChars = 30000;
inline constexpr std::uint32_t kImageMaxSide = 1568;
inline constexpr int kImageJpegQuality = 80;

// pdf, doc, docx, xls, xlsx, ppt, pptx, htm, html, csv, odt, epub (`extension` already lower-cased).
bool is_convertible_extension(std::string_view extension);

// The stored file's extension for a MIME type (exact comparison); "bin" for any other.
std::string_view extension_for_mime(std::string_view mime);

// The MIME type an image is sent with, by its lower-cased extension; "image/jpeg" for the rest.
std::string_view image_mime_for_extension(std::string_view extension);

// The private folder of incoming and converted attachments, created when missing. Errors: the
// system's text, or a refusal of a folder that is a link, not a folder, or not this user's.
std::expected<std::filesystem::path, std::string> attachment_folder();

// A fresh random part that keeps one message's file names apart from every other message's.
std::string new_attachment_batch();

// Stores one incoming attachment (`data_base64` in standard base64 with padding). `position` is
// its place in the message's list, `batch` the message's part (new_attachment_batch). Errors:
// "附件解码失败: {error}" (no file is written), or the system's text.
std::expected<MessageAttachment, std::string> save_incoming_attachment(std::string_view type, std::string_view mime,
                                                                       std::string_view data_base64,
                                                                       std::size_t position, std::string_view batch);

// The user message's content for the model: a JSON string, or an array of text and image parts.
// The first failing attachment ends it with its message.
std::expected<nlohmann::json, std::string> classify_attachment(std::string_view text,
                                                               std::span<const MessageAttachment> attachments,
                                                               bool accepts_images);

// "[附件]" and one line per attachment, with a reading hint for documents and files; empty for
// none.
std::string attachment_listing_text(std::span<const MessageAttachment> attachments);

// Converts one attachment to Markdown and stores the text (cut at kConvertedTextMaxChars).
std::expected<MessageAttachment, std::string> convert_attachment_to_markdown(const MessageAttachment& attachment,
                                                                            const ConversionSettings& settings = {});

// The converter convert_remote_attachment_to_markdown uses (replaceable in tests).
using AttachmentConverter = std::function<std::expected<MessageAttachment, std::string>(const MessageAttachment&)>;

// A new list in the same order, each attachment the configured remote mode converts replaced by
// its Markdown record; a failed conversion is logged and the original kept.
std::vector<MessageAttachment> convert_remote_attachment_to_markdown(std::span<const MessageAttachment> attachments,
                                                                     const config::AiConfig& config,
                                                                     const AttachmentConverter& converter = {});

}  // namespace zelt::attachments
