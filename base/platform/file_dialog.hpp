// The desktop's folder picker. On Linux it is `zenity --file-selection --directory`, found on PATH
// and started with an argument list; the call waits until the person at the desktop chose a folder
// or cancelled. Any thread; it blocks for as long as the dialog is open.
#pragma once

#include <optional>
#include <string>

#include "base/error.hpp"

namespace zelt::platform {

// The chosen folder's full path; nothing when the dialog was cancelled (zenity's exit status 1).
// Errors: "无法打开文件夹选择框: …" when the picker cannot be started or ends another way.
Result<std::optional<std::string>> pick_folder();

}  // namespace zelt::platform
