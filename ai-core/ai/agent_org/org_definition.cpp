#include "ai/agent_org/org_definition.hpp"

#include <nlohmann/json.hpp>

namespace zelt::agent_org {

void write_org_kind_member(record::TextWriter& out, OrgKind kind, std::string_view name) {
  out.key(name);
  record::Codec<OrgKind>::write(out, kind);
}

Result<OrgDefinition> org_definition_from_json(std::string_view text) { return record::from_text<OrgDefinition>(text); }

Result<OrgDefinition> org_definition_from_value(const nlohmann::json& value) {
  return record::from_json<OrgDefinition>(value);
}

nlohmann::json serialize_org_definition(const OrgDefinition& definition) { return record::to_json(definition); }

std::string org_definition_file_text(const OrgDefinition& definition) {
  return record::to_text_pretty(serialize_org_definition(definition));
}

std::string org_definition_export_text(const OrgDefinition& definition) { return record::to_text_pretty(definition); }

}  // namespace zelt::agent_org
