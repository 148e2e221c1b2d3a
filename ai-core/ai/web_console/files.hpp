// The console's file browser and editor: listing a folder, reading a text file and replacing its
// content, every path confined to the file root. The root is chosen afresh on every call: the
// configuration's `project_root` when set to a non-empty text, else the user's home folder, else
// the current folder. A requested path is never joined to the root: it must itself begin with it,
// as the absolute paths of a listing do. Replies are compact JSON texts with their keys in
// ascending byte order. Nothing is kept between calls; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"

namespace zelt::web_console {

// The refusal of every path that is not inside the file root.
inline constexpr std::string_view kOutsideFileRoot = "路径不在项目目录内";

// `path` by its components without touching the disk: the root separator stays, "." and empty
// components are dropped, ".." removes the last component kept so far and is dropped at the top.
std::filesystem::path normalize_path_clamped(const std::filesystem::path& path);

// Where `requested` leads inside `root`, aliases resolved: the canonical path of an existing
// path, or the canonical parent joined with the last name of a missing one whose folder exists.
// Refused with kOutsideFileRoot when the normalised text does not begin with the root (by whole
// components, lexically: a relative path never does), when the canonical path leaves the
// canonical root (a link inside that leads out), or when the parent folder is missing.
Result<std::filesystem::path> resolve_in_file_root(const std::filesystem::path& root, std::string_view requested);

// The file root of the current configuration.
std::filesystem::path current_file_root();

// The less-than of a stable sort of folder-listing entries (JSON objects with `is_dir` and
// `name`): entries whose `is_dir` is true, then false, then those without a flag; within a group
// by `name` in ascending byte order, an entry without a string `name` first. Entries no step tells
// apart keep their order.
bool compare_listing_entries(const nlohmann::json& a, const nlohmann::json& b);

// {"path","parent","entries"} of the requested folder; the root for "", "/" and any refused path.
// A link is listed as a file, whatever it leads to. {"error"} when the folder cannot be read.
std::string list_files_json(std::string_view requested);

// {"content"} of a UTF-8 text file, else {"error"}: the refusal, "stream did not contain valid
// UTF-8", or the system's text.
std::string read_file_json(std::string_view requested);

// Replaces the content of the file with the body's text `content` through an atomic write (a new
// file in an existing folder is created; a replaced one keeps its mode), so a failed write leaves
// the old content whole. {"ok":true}, else {"ok":false,"error"}: the refusal, "缺少 content" for a
// body without a text `content` (the file is not touched), or the system's text.
std::string write_file_json(std::string_view requested, std::string_view body);

}  // namespace zelt::web_console
