#include "ai/tasks/workflow/workflow_file.hpp"

#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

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
