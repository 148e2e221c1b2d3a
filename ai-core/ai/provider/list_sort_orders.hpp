// The fixed orders of four lists that users see or that are stored: the file API's directory
// listing, the web console's workspace list, an organisation's merge queue and the edits of a
// multi-edit self-evolution candidate. Each order is a "less than" test; the sort helpers use a
// stable sort, so entries that compare equal keep the order in which they were collected. Pure;
// any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::provider {

// Directories first (`is_dir` true, then false, then missing or not a boolean), then by `name`
// byte-wise, a missing or non-text name before every text.
bool directory_entry_less(const nlohmann::json& a, const nlohmann::json& b);
void sort_directory_listing(std::vector<nlohmann::json>& entries);

// The key of a workspace entry: its `name` in full Unicode lower case, empty when missing or not
// a text. Keys compare byte-wise.
std::string workspace_sort_key(const nlohmann::json& entry);
void sort_workspace_list(std::vector<nlohmann::json>& entries);

// The position of each work item in the organisation's order, supplied by the caller.
using WorkItemPositions = std::map<std::string, std::size_t, std::less<>>;

// Pending entries first; then by the position of the entry's work item (an entry without a work
// item, or one the map does not hold, goes last); then by `created_at` byte-wise. `Entry` is any
// record with `status` (text), `work_item_id` (optional text) and `created_at` (text).
template <class Entry>
bool merge_queue_entry_less(const Entry& a, const Entry& b, const WorkItemPositions& positions);
template <class Entry>
void sort_merge_queue(std::vector<Entry>& entries, const WorkItemPositions& positions);

// "{component}:{target}:{field}", each part the member's text or empty when missing or not a text.
std::string candidate_edit_key(const nlohmann::json& edit);
void sort_candidate_edits(std::vector<nlohmann::json>& edits);

// ---------------------------------------------------------------------------------------------

namespace detail {
template <class Entry>
std::size_t merge_queue_position(const Entry& e, const WorkItemPositions& positions) {
  if (!e.work_item_id) return std::numeric_limits<std::size_t>::max();
  const auto it = positions.find(std::string_view(*e.work_item_id));
  return it == positions.end() ? std::numeric_limits<std::size_t>::max() : it->second;
}
}  // namespace detail

template <class Entry>
bool merge_queue_entry_less(const Entry& a, const Entry& b, const WorkItemPositions& positions) {
  const bool a_pending = a.status == "pending";
  const bool b_pending = b.status == "pending";
  if (a_pending != b_pending) return a_pending;
  const auto pa = detail::merge_queue_position(a, positions);
  const auto pb = detail::merge_queue_position(b, positions);
  if (pa != pb) return pa < pb;
  return std::string_view(a.created_at) < std::string_view(b.created_at);
}

template <class Entry>
void sort_merge_queue(std::vector<Entry>& entries, const WorkItemPositions& positions) {
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const Entry& a, const Entry& b) { return merge_queue_entry_less(a, b, positions); });
}

}  // namespace zelt::provider
