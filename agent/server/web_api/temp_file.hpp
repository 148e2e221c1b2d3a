// A private temporary file for an upload that an operation reads by path (a vault backup or a
// password export): created new (never an existing file) with mode 0600, since it holds the vault.
// Deleting it after use is the caller's business. Any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zelt::web_api {

// "<prefix>-<uuid v4>" in the system's temporary folder (the name's last part is `suffix`).
std::filesystem::path temp_file_path(std::string_view prefix, std::string_view suffix = ".json");

// Writes `content` to a new file named as above and gives its path; the error is the text of
// "server-temp-create-failed" or "server-temp-write-failed" in the current locale, naming the
// system's error. A file that could not be written whole is removed.
std::expected<std::filesystem::path, std::string> write_temp_file(std::string_view prefix, std::string_view content);

}  // namespace zelt::web_api
