#include "ai/tasks/workflow/workflow_file.hpp"

#include <utility>

#include <fmt/format.h>

#include "base/record/yaml_reader.hpp"
#include "base/utf8.hpp"

namespace zelt::tasks {

Result<WorkflowFile> workflow_file_from_json(std::string_view text) { return record::from_text<WorkflowFile>(text); }

Result<WorkflowFile> parse_workflow_text(std::string_view text, std::string_view name) {
  const std::string_view trimmed = base::trim_unicode_space(text);
  const bool json = trimmed.starts_with('{');
  auto read = json ? workflow_file_from_json(trimmed) : record::from_yaml<WorkflowFile>(trimmed);
  if (!read) {
    return std::unexpected(Error(fmt::format("{}: {}", json ? "JSON 解析失败" : "YAML 解析失败", read.error().message)));
  }
  if (read->id.empty()) read->id = std::string(name);
  return read;
}

std::string workflow_file_to_json(const WorkflowFile& workflow) { return record::to_text_pretty(workflow); }

}  // namespace zelt::tasks
