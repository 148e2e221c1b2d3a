// The canonical JSON text that every self-evolution step compares and hashes, the hashes built on
// it, and candidate ids. Pure (the id reads the clock it is given); any thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/time.hpp"

namespace zelt::config {
struct AiConfig;
}

namespace zelt::self_evolution {

// The value without white space, object members in ascending byte order of their keys (at every
// level), integers in plain digits, other numbers in the shortest form that reads back, strings
// with only the JSON escapes they need. Its text does not depend on the order members were added.
std::string canonical_json(const nlohmann::json& value);

// SHA-256 of canonical_json(value), 64 lower-case hexadecimal digits.
std::string value_hash(const nlohmann::json& value);

// value_hash of the configuration's JSON form; empty when that form cannot be made.
std::string config_hash(const config::AiConfig& config);

// The first 12 lower-case hexadecimal digits of the SHA-256 of the text's bytes.
std::string short_hash(std::string_view text);

// "{local %Y%m%d-%H%M%S}-{short_hash of agent_id|field|compact value|nanoseconds}" (28 characters):
// two ids made within one second share their first 16 characters and differ in the hash.
std::string new_candidate_id(std::string_view agent_id, std::string_view field, const nlohmann::json& value,
                             base::WallTime now);

}  // namespace zelt::self_evolution
