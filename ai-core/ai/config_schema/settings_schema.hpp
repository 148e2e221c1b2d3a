// The settings schema document that the web console and the panel read: the JSON Schema of the
// flat settings with the "x-" annotations (`x-groups`, `x-channel-groups`, `x-channel-actions`,
// `x-custom-sections`, `x-labels`, `x-binds`, `x-secrets`).
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace zelt::config_schema {

// Builds the document afresh: the generated JSON Schema with every annotation member added (each
// insert-or-replace). Pure.
nlohmann::json build_annotated_settings_schema();

// The process-wide document, built on the first call and kept unchanged for the life of the
// process; it depends on no configuration, file or language. Concurrent first callers wait for
// the one build; later callers read it without a lock. Callers that change it copy it first.
const nlohmann::json& admin_config_schema_json();

}  // namespace zelt::config_schema
