// The pending change preview: what a file write would do, shown with its confirmation request —
// the file's current text, the text it will have and the line difference between them. Built
// before the call runs; reads the file once without locks, so the file may change before the
// write. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelt::tools {

struct PendingChangePreview {
  // Made from the creation time in milliseconds: "chg-<millis>".
  std::string id;
  std::string tool;
  std::string path;
  std::string old_text;
  std::string new_text;
  // Lines of the old text only start with "-", of the new text only with "+", common lines with " ".
  std::string diff;
  // The replaced occurrences of an edit; none for a whole-file write.
  std::optional<std::uint64_t> occurrences;
  // Milliseconds since 1970-01-01 UTC.
  std::uint64_t created_at_ms = 0;
  bool operator==(const PendingChangePreview&) const = default;
};

// The line difference of the two texts (see PendingChangePreview::diff). Texts of more than 2000
// lines each are shown as all removed, then all added.
std::string line_diff(std::string_view old_text, std::string_view new_text);

// The preview of an edit that replaced `occurrences` occurrences in `current` to give `updated`.
PendingChangePreview build_edit_change_preview(std::string_view tool, const std::filesystem::path& path,
                                               std::string current, std::string updated,
                                               std::uint64_t occurrences);

// The preview of writing `content` as the whole file: the current text is read here (empty when
// the file is missing, unreadable or not UTF-8 text).
PendingChangePreview build_write_change_preview(std::string_view tool, const std::filesystem::path& path,
                                                std::string content);

// The file's text; empty when it is missing, unreadable or not valid UTF-8.
std::string read_text_or_empty(const std::filesystem::path& path);

}  // namespace zelt::tools
