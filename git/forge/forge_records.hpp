// The records read from forge answers, the same for GitHub and GitLab: items (issues, pull or
// merge requests, milestones), comments (GitLab notes) and reviews (GitLab approvals). The
// readers never fail: a missing member, a null or a value of another type gives an empty text,
// zero or false. Forge answers are outside text: the records keep them as data, untranslated and
// untrimmed. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "git/forge/forge_http.hpp"

namespace zelt::git {

// What a list or an item is.
enum class ForgeItemKind { Issues = 0, PullRequests = 1, Discussions = 2, Milestones = 3 };

struct ForgeItem {
  std::uint64_t number = 0;
  std::string title;
  std::string body;
  std::string state;
  std::string author;
  std::vector<std::string> labels;
  std::string url;
  std::string updated_at;
  std::string node_id;
  std::string source_branch;
  std::string target_branch;
  std::string due;
  std::vector<std::string> assignees;
  std::uint32_t comments = 0;
  std::uint32_t open_issues = 0;
  std::uint32_t closed_issues = 0;
  bool is_pull_request = false;
  bool draft = false;
  bool operator==(const ForgeItem&) const = default;
};

struct ForgeComment {
  std::string author;
  std::string body;
  std::string created_at;
  std::uint64_t id = 0;
  bool operator==(const ForgeComment&) const = default;
};

struct ForgeReview {
  std::string user;
  std::string state;
  std::string body;
  std::string submitted_at;
  bool operator==(const ForgeReview&) const = default;
};

// The conversion rules of every reader of forge answers: the text under `key` of an object (empty
// for anything but a string), and a non-negative integer under `key` (nothing for anything else).
std::string text_member(const nlohmann::json& element, const char* key);
std::optional<std::uint64_t> unsigned_member(const nlohmann::json& element, const char* key);

// An issue, pull or merge request of a list of `list_kind`; nothing for a pull request among
// issues (GitHub lists them there).
std::optional<ForgeItem> read_forge_item(const nlohmann::json& element, ForgeKind kind, ForgeItemKind list_kind);
ForgeItem read_forge_milestone(const nlohmann::json& element, ForgeKind kind);
ForgeComment read_forge_comment(const nlohmann::json& element, ForgeKind kind);
// Nothing when the review names no user.
std::optional<ForgeReview> read_forge_review(const nlohmann::json& element, ForgeKind kind);
// A label text (GitLab: the element itself; GitHub: its "name"), nothing when empty.
std::optional<std::string> read_label_name(const nlohmann::json& element, ForgeKind kind);
// GitLab "username" or GitHub "login", nothing when empty.
std::optional<std::string> read_assignee_login(const nlohmann::json& element, ForgeKind kind);

}  // namespace zelt::git
