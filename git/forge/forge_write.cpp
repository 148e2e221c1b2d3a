#include "git/forge/forge_write.hpp"

#include <nlohmann/json.hpp>

#include "base/platform/credential_store.hpp"

namespace zelt::git {

std::optional<CreatedItem> read_created_item(ForgeKind kind, const nlohmann::json& answer) {
  const auto number = unsigned_member(answer, kind == ForgeKind::GitLab ? "iid" : "number");
  if (!number) return std::nullopt;
  return CreatedItem{*number, std::max(text_member(answer, "html_url"), text_member(answer, "web_url"))};
}

std::expected<ForgeWriteResult, std::string> perform_forge_write(ForgeKind kind, const ForgeRepo& repo,
                                                                 ForgeItemKind item_kind, std::uint64_t number,
                                                                 const ForgeWriteAction& action, std::string_view token,
                                                                 const ForgeRequestOptions& options) {
  ForgeWriteResult result;
  if (const auto* assign = std::get_if<write::Assign>(&action)) {
    auto user = assign->login ? find_user(kind, repo, token, *assign->login, options)
                              : current_user(kind, repo, token, options);
    if (!user) return std::unexpected(std::move(user.error()));
    result.user = std::move(*user);
  } else if (const auto* review = std::get_if<write::RequestReview>(&action)) {
    auto user = find_user(kind, repo, token, review->login, options);
    if (!user) return std::unexpected(std::move(user.error()));
    result.user = std::move(*user);
  }
  auto request = build_write_request(kind, repo, item_kind, number, action, result.user);
  if (!request) return std::unexpected(std::move(request.error()));
  auto answer = forge_request(kind, repo.host, request->method, request->url, request->body, token, options);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (std::holds_alternative<write::CreateIssue>(action) || std::holds_alternative<write::CreatePullRequest>(action) ||
      std::holds_alternative<write::CreateMilestone>(action))
    result.created = read_created_item(kind, *answer);
  return result;
}

bool os_keyring_available() { return platform::system_credential_store().available(); }

}  // namespace zelt::git
