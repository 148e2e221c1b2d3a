#include "ai/tasks/workflow/workflow_folder.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/format.h>

#include "base/ascii_name.hpp"
#include "base/file_bytes.hpp"
#include "base/path_names.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"

namespace zelt::tasks {

namespace {

// In the order load_workflow tries them.
constexpr std::array<std::string_view, 3> kWorkflowExtensions{".yaml", ".yml", ".json"};

bool names_regular_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

std::filesystem::path workflows_dir() { return base::data_path("ai/workflows"); }

std::vector<std::string> list_workflow_files() {
  std::vector<std::string> names;
  std::error_code error;
  std::filesystem::directory_iterator it(workflows_dir(), error);
  for (const std::filesystem::directory_iterator end; !error && it != end; it.increment(error)) {
    if (!base::regular_files_only(*it)) continue;
    const std::string extension = it->path().extension().string();
    if (std::find(kWorkflowExtensions.begin(), kWorkflowExtensions.end(), extension) == kWorkflowExtensions.end())
      continue;
    std::string name = it->path().stem().string();
    if (base::is_valid_utf8(name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

Result<WorkflowFile> load_workflow(std::string_view name) {
  const std::filesystem::path folder = workflows_dir();
  if (base::checked_path_component(name)) {
    for (const std::string_view extension : kWorkflowExtensions) {
      const std::filesystem::path path = folder / fmt::format("{}{}", name, extension);
      if (!names_regular_file(path)) continue;
      const auto read_failure = [&](std::string_view why) {
        return std::unexpected(Error(fmt::format("读取工作流 `{}` 失败: {}", name, why)));
      };
      const auto bytes = base::read_file_bytes(path);
      if (!bytes) return read_failure(bytes.error().message);
      // Gone between the look and the read.
      if (!*bytes) return read_failure(std::make_error_code(std::errc::no_such_file_or_directory).message());
      if (!base::is_valid_utf8(**bytes)) return read_failure("stream did not contain valid UTF-8");
      return parse_workflow_text(**bytes, name);
    }
  }
  return std::unexpected(Error(fmt::format("未找到工作流 `{}`（请在 {} 放置 {}.yaml）", name, folder.string(), name)));
}

std::string workflow_file_stem(std::string_view id) {
  std::string stem;
  base::for_each_code_point(base::decode_utf8_lossy(id), [&](char32_t c) {
    stem.push_back(c < 0x80 && base::is_ascii_name_char(static_cast<char>(c)) ? static_cast<char>(c) : '-');
  });
  return stem.empty() ? std::string("workflow") : stem;
}

std::optional<std::filesystem::path> find_workflow_file(std::string_view id) {
  const std::string stem = workflow_file_stem(id);
  for (const std::string_view extension : kWorkflowExtensions) {
    std::filesystem::path path = workflows_dir() / fmt::format("{}{}", stem, extension);
    if (names_regular_file(path)) return path;
  }
  return std::nullopt;
}

}  // namespace zelt::tasks
