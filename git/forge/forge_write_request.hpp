// The single HTTP request of each write action on a forge (create, comment, edit, close, delete,
// claim, label, approve, merge, draft and ready marks, milestones) for GitHub's and GitLab's
// REST APIs (GitHub's GraphQL API for turning a pull request back into a draft), with the checks
// that an action fits its item and has the texts it needs. Pure: no request is sent here and
// nothing is logged. Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/http/http_message.hpp"
#include "git/forge/forge_http.hpp"
#include "git/forge/forge_reads.hpp"
#include "git/forge/forge_records.hpp"
#include "git/forge/forge_repo.hpp"

namespace zelt::git {

namespace write {
struct Assign {
  std::optional<std::string> login;  // none: the token's own user
  bool assign = true;                // false: unassign
};
struct Comment {
  std::string body;
};
struct SetState {
  bool open = false;  // true: reopen, false: close
};
struct SetReady {
  std::string node_id;  // the pull request's GraphQL id
  bool ready = true;    // false: back to a draft
};
struct CreateIssue {
  std::string title, body;
  std::vector<std::string> labels;
};
struct CreatePullRequest {
  std::string title, body, head, base;
};
struct Approve {};
struct Merge {};
struct Edit {
  std::string title, body;
};
struct Delete {};
struct EditComment {
  std::string body;
  std::uint64_t comment_id = 0;
};
struct DeleteComment {
  std::uint64_t comment_id = 0;
};
struct RequestReview {
  std::string login;
  bool add = true;  // false: withdraw the request
};
struct SetLabels {
  std::vector<std::string> labels;   // wanted
  std::vector<std::string> current;  // the item's labels now
};
struct SetMilestoneState {
  bool close = false;  // true: close, false: reopen
};
struct CreateMilestone {
  std::string title, due, description;
};
}  // namespace write

using ForgeWriteAction =
    std::variant<write::Assign, write::Comment, write::SetState, write::SetReady, write::CreateIssue,
                 write::CreatePullRequest, write::Approve, write::Merge, write::Edit, write::Delete,
                 write::EditComment, write::DeleteComment, write::RequestReview, write::SetLabels,
                 write::SetMilestoneState, write::CreateMilestone>;

struct ForgeWriteRequest {
  http::Method method = http::Method::Post;
  std::string url;
  std::optional<nlohmann::json> body;
};

// The request of `action` on item `number` (ignored by the creating actions) of `item_kind`, or
// the message why it cannot be made. `user` is the one Assign and RequestReview act for.
std::expected<ForgeWriteRequest, std::string> build_write_request(ForgeKind kind, const ForgeRepo& repo,
                                                                  ForgeItemKind item_kind, std::uint64_t number,
                                                                  const ForgeWriteAction& action,
                                                                  const std::optional<ForgeUser>& user);

// Sets `key` to `text` (untrimmed) unless the text is blank.
void put_nonblank(nlohmann::json& object, std::string_view key, std::string_view text);

// The entries of `from` equal to none of `other`, in order.
std::vector<std::string> labels_missing_from(const std::vector<std::string>& from, const std::vector<std::string>& other);

// The address that changes an item's assignees.
std::string assignees_url(ForgeKind kind, const ForgeRepo& repo, ForgeItemKind item_kind, std::uint64_t number);

// GitLab {"assignee_ids": [id]} or [] (which clears every assignee); GitHub {"assignees": [login]}.
nlohmann::json assignee_body(ForgeKind kind, const ForgeUser& user, bool assign);

// The texts trimmed, blanks and repeats dropped, in first-seen order.
std::vector<std::string> distinct_trimmed(const std::vector<std::string>& texts);

// A trimmed date of exactly 10 bytes with "T00:00:00Z" appended; any other text trimmed.
std::string due_date_timestamp(std::string_view text);

}  // namespace zelt::git
