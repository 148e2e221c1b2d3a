#include "git/forge/forge_records.hpp"

#include <nlohmann/json.hpp>

namespace zelt::git {
namespace {

using Json = nlohmann::json;

const Json* member(const Json& element, const char* key) {
  if (!element.is_object()) return nullptr;
  const auto found = element.find(key);
  return found == element.end() ? nullptr : &*found;
}

std::string text(const Json& element, const char* key) { return text_member(element, key); }

// "outer"."inner"; empty when the outer value is absent or not an object.
std::string text_at(const Json& element, const char* outer, const char* inner) {
  const Json* value = member(element, outer);
  return value != nullptr ? text(*value, inner) : std::string();
}

std::uint64_t number(const Json& element, const char* key) { return unsigned_member(element, key).value_or(0); }

std::uint32_t count(const Json& element, const char* key) { return static_cast<std::uint32_t>(number(element, key)); }

bool flag(const Json& element, const char* key) {
  const Json* value = member(element, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

// The one of two texts that sorts later byte by byte.
std::string later(const Json& element, const char* a, const char* b) { return std::max(text(element, a), text(element, b)); }

template <typename Read>
std::vector<std::string> list_of(const Json& element, const char* key, ForgeKind kind, Read read) {
  std::vector<std::string> out;
  const Json* array = member(element, key);
  if (array == nullptr || !array->is_array()) return out;
  for (const auto& entry : *array)
    if (auto value = read(entry, kind)) out.push_back(std::move(*value));
  return out;
}

}  // namespace

std::string text_member(const Json& element, const char* key) {
  const Json* value = member(element, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

std::optional<std::uint64_t> unsigned_member(const Json& element, const char* key) {
  const Json* value = member(element, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return value->get<std::uint64_t>();
  return std::nullopt;
}

std::optional<ForgeItem> read_forge_item(const Json& element, ForgeKind kind, ForgeItemKind list_kind) {
  const bool has_pull_request = member(element, "pull_request") != nullptr;
  if (list_kind == ForgeItemKind::Issues && has_pull_request) return std::nullopt;
  const bool gitlab = kind == ForgeKind::GitLab;
  ForgeItem item;
  item.number = number(element, gitlab ? "iid" : "number");
  item.title = text(element, "title");
  item.body = member(element, "body") != nullptr ? text(element, "body") : text(element, "description");
  item.state = text(element, "state");
  item.author = gitlab ? text_at(element, "author", "username") : text_at(element, "user", "login");
  item.labels = list_of(element, "labels", kind, read_label_name);
  item.url = later(element, "html_url", "web_url");
  item.updated_at = text(element, "updated_at");
  item.node_id = text(element, "node_id");
  item.source_branch = gitlab ? text(element, "source_branch") : text_at(element, "head", "ref");
  item.target_branch = gitlab ? text(element, "target_branch") : text_at(element, "base", "ref");
  item.assignees = list_of(element, "assignees", kind, read_assignee_login);
  item.comments = count(element, "comments");
  item.is_pull_request = list_kind == ForgeItemKind::PullRequests || has_pull_request;
  item.draft = flag(element, "draft");
  return item;
}

ForgeItem read_forge_milestone(const Json& element, ForgeKind kind) {
  const bool gitlab = kind == ForgeKind::GitLab;
  ForgeItem item;
  item.number = number(element, gitlab ? "iid" : "number");
  item.title = text(element, "title");
  item.body = text(element, "description");
  item.state = text(element, "state");
  item.url = later(element, "html_url", "web_url");
  item.updated_at = text(element, "updated_at");
  item.node_id = text(element, "node_id");
  item.due = later(element, "due_on", "due_date");
  if (!gitlab) {
    item.open_issues = count(element, "open_issues");
    item.closed_issues = count(element, "closed_issues");
  }
  return item;
}

ForgeComment read_forge_comment(const Json& element, ForgeKind kind) {
  ForgeComment comment;
  comment.author = kind == ForgeKind::GitLab ? text_at(element, "author", "username") : text_at(element, "user", "login");
  comment.body = member(element, "body") != nullptr ? text(element, "body") : text(element, "note");
  comment.created_at = text(element, "created_at");
  comment.id = number(element, "id");
  return comment;
}

std::optional<ForgeReview> read_forge_review(const Json& element, ForgeKind kind) {
  ForgeReview review;
  if (kind == ForgeKind::GitLab) {
    review.user = text_at(element, "user", "username");
    review.state = "APPROVED";
    review.submitted_at = text(element, "approved_at");
  } else {
    review.user = text_at(element, "user", "login");
    review.state = text(element, "state");
    review.body = text(element, "body");
    review.submitted_at = text(element, "submitted_at");
  }
  if (review.user.empty()) return std::nullopt;
  return review;
}

std::optional<std::string> read_label_name(const Json& element, ForgeKind kind) {
  std::string name;
  if (kind == ForgeKind::GitLab) {
    if (element.is_string()) name = element.get<std::string>();
  } else {
    name = text(element, "name");
  }
  if (name.empty()) return std::nullopt;
  return name;
}

std::optional<std::string> read_assignee_login(const Json& element, ForgeKind kind) {
  std::string login = text(element, kind == ForgeKind::GitLab ? "username" : "login");
  if (login.empty()) return std::nullopt;
  return login;
}

}  // namespace zelt::git
