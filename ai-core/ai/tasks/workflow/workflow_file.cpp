#include "ai/tasks/workflow/workflow_file.hpp"

#include <optional>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include "base/record/read_error.hpp"
#include "base/record/yaml_reader.hpp"
#include "base/utf8.hpp"

namespace zelt::tasks {

Result<WorkflowFile> workflow_file_from_json(std::string_view text) { return record::from_text<WorkflowFile>(text); }

namespace {

// The record engine reads a sequence as a record by position on every road; a workflow file in
// YAML gives its records by key only, so a workflow, node or schedule written as a list is
// refused before the read, with the type error naming the record.
std::optional<Error> yaml_positional_record(const record::Buffered& root) {
  const auto refused = [](std::string_view path, std::string_view record) {
    return Error(fmt::format("{}{}", path, record::invalid_type(record::Found::sequence(), record)));
  };
  if (root.is_array()) return refused("", "struct WorkflowFile");
  if (!root.is_object()) return std::nullopt;
  for (const auto& [key, value] : root.items()) {
    if (key == "schedule" && value.is_array()) return refused("schedule: ", "struct WorkflowSchedule");
    if (key != "nodes" || !value.is_array()) continue;
    for (std::size_t i = 0; i < value.size(); ++i)
      if (value[i].is_array()) return refused(fmt::format("nodes[{}]: ", i), "struct WorkflowFileNode");
  }
  return std::nullopt;
}

Result<WorkflowFile> workflow_file_from_yaml(std::string_view text) {
  auto document = record::YamlDocument::parse(text);
  if (!document) return std::unexpected(std::move(document).error());
  if (auto refused = yaml_positional_record(document->root())) return std::unexpected(std::move(*refused));
  return record::from_yaml<WorkflowFile>(text);
}

}  // namespace

Result<WorkflowFile> parse_workflow_text(std::string_view text, std::string_view name) {
  const std::string_view trimmed = base::trim_unicode_space(text);
  const bool json = trimmed.starts_with('{');
  auto read = json ? workflow_file_from_json(trimmed) : workflow_file_from_yaml(trimmed);
  if (!read) {
    return std::unexpected(Error(fmt::format("{}: {}", json ? "JSON 解析失败" : "YAML 解析失败", read.error().message)));
  }
  if (read->id.empty()) read->id = std::string(name);
  return read;
}

std::string workflow_file_to_json(const WorkflowFile& workflow) { return record::to_text_pretty(workflow); }

namespace {

// Writes one value of the record's ordered JSON form; strings are always double-quoted so that a
// text such as "true", "1" or "null" reads back as a text.
void emit_yaml_value(YAML::Emitter& out, const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::object:
      out << YAML::BeginMap;
      for (const auto& [key, member] : value.items()) {
        out << YAML::Key << key << YAML::Value;
        emit_yaml_value(out, member);
      }
      out << YAML::EndMap;
      break;
    case nlohmann::ordered_json::value_t::array:
      out << YAML::BeginSeq;
      for (const auto& element : value) emit_yaml_value(out, element);
      out << YAML::EndSeq;
      break;
    case nlohmann::ordered_json::value_t::string:
      out << YAML::DoubleQuoted << value.get<std::string>();
      break;
    case nlohmann::ordered_json::value_t::boolean:
      out << value.get<bool>();
      break;
    case nlohmann::ordered_json::value_t::null:
      out << YAML::Null;
      break;
    default:
      out << value.dump();  // numbers as the JSON writer spells them
      break;
  }
}

}  // namespace

Result<std::string> render_workflow_yaml(const WorkflowFile& workflow) {
  YAML::Emitter out;
  out.SetOutputCharset(YAML::EmitNonAscii);
  emit_yaml_value(out, record::to_json<WorkflowFile, nlohmann::ordered_json>(workflow));
  if (!out.good()) return std::unexpected(Error(fmt::format("渲染工作流 YAML 失败: {}", out.GetLastError())));
  std::string text = out.c_str();
  text.push_back('\n');
  return text;
}

}  // namespace zelt::tasks
