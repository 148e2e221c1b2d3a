// The desktop's file dialogs: the folder picker and the dialogs that choose a file to open or a
// path to save to. On Linux each is `zenity --file-selection` (with `--directory`, or `--save` and
// the proposed name), found on PATH and started with an argument list; the call waits until the
// person at the desktop chose or cancelled. Any thread; it blocks for as long as the dialog is open.
#pragma once

#include <optional>
#include <string>

#include "base/error.hpp"

namespace zelt::platform {

// The chosen folder's full path; nothing when the dialog was cancelled (zenity's exit status 1).
// Errors: "无法打开文件夹选择框: …" when the picker cannot be started or ends another way.
Result<std::optional<std::string>> pick_folder();

// The chosen existing file's full path; nothing when cancelled. No title, filter or start folder.
// Errors: "无法打开文件选择框: …".
Result<std::optional<std::string>> pick_open_file();

// The path chosen to save to, with `file_name` proposed; nothing when cancelled. No title, filter
// or start folder; an existing file chosen is the caller's to replace. Errors as `pick_open_file`.
Result<std::optional<std::string>> pick_save_file(const std::string& file_name);

}  // namespace zelt::platform
