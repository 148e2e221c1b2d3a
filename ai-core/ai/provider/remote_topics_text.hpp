// The text of the remote channels' topics file `remote_topics.json`. Pure; any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "base/error.hpp"

namespace zelt::provider {

// {"topics": <topics>} pretty-printed with two spaces per level and no line break at the end.
// `topics` is the topics map in the JSON form of its records. Fails when a text in it is not
// valid UTF-8; the caller then keeps the old file.
Result<std::string> remote_topics_to_text(const nlohmann::json& topics);

}  // namespace zelt::provider
