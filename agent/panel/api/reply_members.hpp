// Lenient reading of the agent's replies, as every page reads them: a member that is missing or of
// another JSON type counts as absent, and nothing is reported for it. Also the list pages' one
// load rule: the reply is requested while none is kept, a failure only writes its error.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zelt::panel {

struct AgentClient;

// The member `key` of an object; nothing for another value or a missing key.
const nlohmann::json* reply_member(const nlohmann::json& reply, std::string_view key);
// The member when it is a text.
std::optional<std::string> reply_text(const nlohmann::json& reply, std::string_view key);
// True only for the boolean true.
bool reply_flag(const nlohmann::json& reply, std::string_view key);
// The elements of an array member; none when it is missing or not an array.
std::vector<nlohmann::json> reply_array(const nlohmann::json& reply, std::string_view key);

// When `reply` is empty: GET `path`, kept in `reply` on success, its error text in `status` on
// failure (the reply stays empty, so the next frame asks again).
void load_reply_if_missing(const AgentClient& client, std::string_view path, std::optional<nlohmann::json>& reply,
                           std::string& status);

}  // namespace zelt::panel
