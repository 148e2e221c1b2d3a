// The items of the reviewer's answer and the paths its request names. The reviewer answers with
// one JSON object whose `findings` and `acceptance` lists are read element by element here (an
// element a reader gives nothing for is dropped), and the changed files of the request are shown
// relative to the project root.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zelt::session {

struct ReviewFinding {
  std::string issue;
  std::string file;
  std::optional<std::uint64_t> line;
  std::string fix;
  bool blocking = false;
  bool operator==(const ReviewFinding&) const = default;
};

// `issue` (else `summary`) trimmed, none when empty; `file` trimmed or "<unknown>"; `line` a
// non-negative integer or a text of digits with at most one leading "+"; `fix` trimmed; blocking
// when `severity`, trimmed and in ASCII lower case, is "high", "error", "blocker" or "critical".
std::optional<ReviewFinding> read_review_finding(const nlohmann::json& element);

struct AcceptanceItem {
  std::string id;
  std::string status;
  std::string evidence;
  bool operator==(const AcceptanceItem&) const = default;
};

// None unless `id` is a text; `status` (else "unclear") and `evidence` trimmed.
std::optional<AcceptanceItem> read_acceptance_item(const nlohmann::json& element);

// A changed path as the review request shows it: trimmed, backslashes taken as "/", normalised
// lexically (a ".." with nothing before it gives none), an absolute path made relative to the
// normalised project root (none outside it). None for an empty result.
std::optional<std::string> review_display_path(const std::filesystem::path& project_root, std::string_view changed);

}  // namespace zelt::session
