// Answers of the two forges as their REST APIs give them, trimmed to the members the client
// reads and a few it must ignore.
#include "git/forge/testing/loopback_forge.hpp"

namespace zelt::git::testing::fixtures {

const std::string_view kGitHubIssues = R"([
  {"number": 1, "title": "Crash on start", "body": "It crashes.", "state": "open",
   "user": {"login": "alice", "id": 11}, "labels": [{"name": "bug"}, {"color": "f00"}, {"name": ""}],
   "html_url": "https://github.test/team/app/issues/1", "updated_at": "2026-01-02T03:04:05Z",
   "node_id": "I_kwDO1", "assignees": [{"login": "bob"}, {"login": ""}], "comments": 2},
  {"number": 2, "title": "Fix crash", "state": "open", "user": {"login": "bob"},
   "pull_request": {"url": "https://api.github.test/repos/team/app/pulls/2"}, "comments": 0},
  {"number": 3, "title": "Docs", "body": null, "description": "not GitHub's", "state": "closed",
   "user": {"login": "carol"}, "labels": [], "comments": 0}
])";

const std::string_view kGitHubPulls = R"([
  {"number": 2, "title": "Fix crash", "body": "Fixes #1", "state": "open", "user": {"login": "bob"},
   "head": {"ref": "fix-crash"}, "base": {"ref": "main"}, "draft": true, "node_id": "PR_kwDO2",
   "html_url": "https://github.test/team/app/pull/2", "labels": [{"name": "bug"}]}
])";

const std::string_view kGitHubIssueComments = R"([
  {"id": 101, "user": {"login": "bob"}, "body": "Seen it too.", "created_at": "2026-01-03T00:00:00Z"},
  {"user": {"login": "alice"}, "body": "Fixed in #2", "created_at": "2026-01-04T00:00:00Z"}
])";

const std::string_view kGitHubReviews = R"([
  {"user": {"login": "carol"}, "state": "APPROVED", "body": "LGTM", "submitted_at": "2026-01-05T00:00:00Z"},
  {"user": null, "state": "COMMENTED", "body": "ghost"}
])";

const std::string_view kGitHubMilestones = R"([
  {"number": 4, "title": "v1", "description": "First", "state": "open", "open_issues": 3, "closed_issues": 7,
   "due_on": "2026-03-01T08:00:00Z", "html_url": "https://github.test/team/app/milestone/4"}
])";

const std::string_view kGitLabMergeRequests = R"([
  {"iid": 5, "id": 9005, "title": "Add feature", "description": "Adds it", "state": "opened",
   "author": {"username": "dave"}, "labels": ["feature", {"name": "object"}, ""],
   "web_url": "https://gitlab.test/team/app/-/merge_requests/5", "source_branch": "feature",
   "target_branch": "main", "assignees": [{"username": "erin"}], "draft": false,
   "updated_at": "2026-01-06T00:00:00Z"}
])";

const std::string_view kGitLabIssues = R"([
  {"iid": 7, "title": "Broken link", "description": "See page", "state": "opened",
   "author": {"username": "erin"}, "labels": ["docs", "p1"], "web_url": "https://gitlab.test/team/app/-/issues/7"},
  {"iid": "8", "title": "String number", "state": "opened", "author": {"username": "erin"}}
])";

const std::string_view kGitLabNotes = R"([
  {"id": 201, "author": {"username": "dave"}, "note": "from the note member", "created_at": "2026-01-07T00:00:00Z"},
  {"id": 202, "author": {"username": "erin"}, "body": "from the body member", "created_at": "2026-01-08T00:00:00Z"}
])";

const std::string_view kGitLabApprovals = R"({"approved": true, "approved_by": [
  {"user": {"username": "frank"}, "approved_at": "2026-01-09T00:00:00Z"},
  {"approved_at": "2026-01-10T00:00:00Z"}
]})";

const std::string_view kGitLabMilestones = R"([
  {"iid": 2, "title": "Sprint 2", "description": "Two weeks", "state": "active", "due_date": "2026-02-01",
   "open_issues": 5, "web_url": "https://gitlab.test/team/app/-/milestones/2"}
])";

}  // namespace zelt::git::testing::fixtures
