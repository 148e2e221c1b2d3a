// Small operations on generic JSON values that several subsystems share: the strings one key
// holds across a list of objects, and the lines of a JSON Lines text that belong to one task.
// Pure functions; any thread. Callers include <nlohmann/json.hpp> themselves.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zelt::record {

// The strings held under `key` (matched exactly) by the objects of the array `values`, in order;
// elements that are not objects, lack the key or hold another kind there are passed over. With
// `limit`, stops once that many strings were found. The views point into `values` and live no
// longer than it. A value that is not an array holds none. Never fails.
std::vector<std::string_view> collect_json_strings_by_key(const nlohmann::json& values, std::string_view key,
                                                          std::optional<std::size_t> limit = std::nullopt);

// The lines of the JSON Lines text `text` (split at line feeds, a carriage return before one
// dropped, a last line without one counted) that parse on their own as one generic value, in file
// order; lines that do not parse, empty ones included, are passed over without a message. With
// `task_id`, keeps only objects whose member `task_id` is a string equal to it byte for byte.
std::vector<nlohmann::json> filter_json_lines_by_task(std::string_view text, std::optional<std::string_view> task_id);

}  // namespace zelt::record
