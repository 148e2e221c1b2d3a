// The text and JSON forms of `config.json`: reading the whole file's text or an already parsed
// JSON value (the configuration after a project overlay or an edit was merged onto its JSON
// form) into AiConfig, and writing AiConfig as a JSON value, as compact text and as the indented
// text of the file. No function here touches a file, logs, encrypts or decrypts: secrets pass as
// the record or the input holds them. All are pure and may run on any thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ai/config/ai_config.hpp"
#include "base/error.hpp"

namespace zelt::config {

// Reads the complete text of `config.json` in one pass. The first fault ends the read with its
// message followed by " at line L column C" (columns count bytes); nothing of the record is kept.
// Besides the record's own rules (ai_config.hpp), the text must be one JSON object with nothing
// but whitespace after it; a key met twice fails at its second occurrence ("duplicate field
// `KEY`"), also a key of a flattened group, which is reported at the closing brace once the
// required keys are known to be present. Keys that no field and no group claims are parsed for
// syntax and dropped.
Result<AiConfig> ai_config_from_text(std::string_view text);

// The gateway section a configuration without `openai_gateway` reads (and the whole default
// configuration carries): the member initialisers of OpenAiGatewaySettings, which are the one
// table of its defaults.
inline OpenAiGatewaySettings default_openai_gateway_settings() { return OpenAiGatewaySettings{}; }

// Reads a parsed JSON value by the same keys and rules. Members are met in the value's key order
// (ascending bytes), so of two faulty members the first in that order is reported; errors carry
// no position, and an enumeration given as neither string nor object is "invalid type: FOUND,
// expected string or map".
Result<AiConfig> ai_config_from_value(const nlohmann::json& value);

// The configuration's JSON form: one object with every top-level key (121 to 124 members), keys in
// ascending byte order as the value type keeps them. `temperature` is widened exactly to 64 bits
// (0.7 becomes 0.699999988079071). Callers include <nlohmann/json.hpp>.
nlohmann::json ai_config_to_json(const AiConfig& config);

// The configuration as a reply shows it (the full-configuration document): the JSON form above
// without the two members that a reply leaves out where the file writes them, a plan quota's
// `sync` when unset (null in the file) and `task.terminal.bare_binary_extra` when empty. Secrets
// are as held: the route that sends the reply masks them.
nlohmann::json ai_config_to_reply_json(const AiConfig& config);

// Compact text, keys in the record's order: the form two configurations are compared in to tell
// whether a change needs saving.
std::string ai_config_to_compact_json(const AiConfig& config);

// The indented text of the file (two spaces per level, keys in the record's order), as the saver
// writes it once it has encrypted the secrets.
std::string ai_config_to_pretty_json(const AiConfig& config);

}  // namespace zelt::config
