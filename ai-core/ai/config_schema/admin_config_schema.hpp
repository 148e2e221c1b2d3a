// The JSON Schema (draft-07) of `AdminConfigSchema`, the record of the 160 flat settings keys. The
// record exists only to be described: no value of it is ever stored or sent.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace zelt::config_schema {

// The schema document: `$schema` (the draft-07 meta-schema), `title`, `description`, `type`
// "object", `properties` with one inline type schema per flat key and `required` listing every
// key. Booleans are {"type": "boolean"}, strings {"type": "string"}, unsigned integers carry
// `format` ("uint16", "uint32", "uint64", "uint") and `minimum` 0.0, the signed one `format`
// "int64" alone. Pure; the same document on every call.
nlohmann::json generate_admin_config_json_schema();

}  // namespace zelt::config_schema
