// The stored workflows: one file per workflow in the data directory's `ai/workflows` folder, named
// after the workflow with the extension `yaml`, `yml` or `json` (lower case only). The extension
// does not choose the reader: parse_workflow_text looks at the text. Nothing here writes. Any
// thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/workflow/workflow_file.hpp"
#include "base/error.hpp"

namespace zelt::tasks {

// The workflows folder (not created here).
std::filesystem::path workflows_dir();

// The names of the stored workflows (file names of regular files with one of the three
// extensions, the extension taken off), ascending by bytes, each once. A missing or unreadable
// folder gives none; entries that cannot be read, and names that are not UTF-8, are left out.
std::vector<std::string> list_workflow_files();

// The workflow stored as `name`: the first of `name`.yaml, .yml and .json that is a regular file
// is read (the later ones are not looked at even when it is broken) and parsed with
// parse_workflow_text. "读取工作流 `{}` 失败: {}" when it cannot be read or is not UTF-8;
// "未找到工作流 `{}`（请在 {} 放置 {}.yaml）" when there is no such file, also for a name that could
// not stand as a file name in the folder (a separator, "..", control characters).
Result<WorkflowFile> load_workflow(std::string_view name);

// The file name stem a workflow id is stored under: every character that is not an ASCII letter,
// digit, "_" or "-" becomes "-" (one per character, not per byte); an empty result is "workflow".
// A stem is always one plain file name inside the workflows folder.
std::string workflow_file_stem(std::string_view id);

// The first of `<stem>.yaml`, `.yml` and `.json` (stem of `id`) in the workflows folder that is a
// regular file; none when there is none.
std::optional<std::filesystem::path> find_workflow_file(std::string_view id);

}  // namespace zelt::tasks
