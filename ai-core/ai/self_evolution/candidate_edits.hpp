// The order of the edits of a self-evolution candidate: before a candidate's edit list is
// written, its edits (as JSON objects) are sorted by one text key, so that the same set of edits
// always gives the same text. Pure; any thread.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zelt::self_evolution {

// "{component}:{target}:{field}" from the edit's string members; a member that is absent or not
// a JSON string counts as the empty text.
std::string evolution_edit_sort_key(const nlohmann::json& edit);

// Sorts the edits by their keys in plain byte order (a key that is a prefix of another first);
// edits with equal keys keep their order.
void sort_evolution_edits(std::vector<nlohmann::json>& edits);

}  // namespace zelt::self_evolution
