#include "git/forge/git_remote.hpp"

#include "base/process.hpp"
#include "base/text_decoding.hpp"
#include "base/utf8.hpp"
#include "git/forge/forge_repo.hpp"

namespace zelt::git {
namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

GitRunOutcome run_git_command(const std::filesystem::path& folder, const std::vector<std::string>& args,
                              std::string_view program) {
  base::ProcessCommand command = base::hidden_command(program);
  command.arguments = args;
  command.working_dir = folder;
  const auto run = base::run_captured(std::move(command));
  if (!run) return git_run::NotStarted{run.error().message};
  std::string out = base::decode_process_output(run->out);
  std::string err = base::decode_process_output(run->err);
  if (!run->status.success()) return git_run::Failed{base::is_unicode_blank(err) ? std::move(out) : std::move(err)};
  return git_run::Succeeded{base::is_unicode_blank(out) ? std::move(err) : std::move(out)};
}

std::optional<std::string> get_remote_url(const std::filesystem::path& folder, std::string_view name) {
  if (name.starts_with('-')) return std::nullopt;
  const auto outcome = run_git_command(folder, {"remote", "get-url", "--", std::string(name)});
  const auto* succeeded = std::get_if<git_run::Succeeded>(&outcome);
  if (succeeded == nullptr) return std::nullopt;
  std::string url = base::trimmed_unicode_space(succeeded->text);
  if (url.empty()) return std::nullopt;
  return url;
}

std::expected<RemoteChange, RemoteFailure> set_remote_url(const std::filesystem::path& folder, std::string_view name,
                                                          std::string_view url) {
  if (name.starts_with('-'))
    return std::unexpected(git_run::Failed{"远端名不能以「-」开头（git 会把它当成选项）"});
  const std::string wanted = base::trimmed_unicode_space(url);
  const auto current = get_remote_url(folder, name);
  if (current && *current == wanted) return RemoteChange::Unchanged;
  const bool adding = !current;
  auto outcome = run_git_command(folder, {"remote", adding ? "add" : "set-url", "--", std::string(name), wanted});
  if (auto* failed = std::get_if<git_run::Failed>(&outcome)) return std::unexpected(std::move(*failed));
  if (auto* not_started = std::get_if<git_run::NotStarted>(&outcome)) return std::unexpected(std::move(*not_started));
  return adding ? RemoteChange::Added : RemoteChange::Updated;
}

std::expected<std::string, RemoteUrlProblem> check_remote_url(std::string_view text) {
  const std::string trimmed = base::trimmed_unicode_space(text);
  if (trimmed.empty()) return std::unexpected(RemoteUrlProblem::Empty);
  bool spaced = false;
  base::for_each_code_point(trimmed, [&spaced](char32_t c) { spaced = spaced || base::is_unicode_space(c) || is_control(c); });
  if (spaced) return std::unexpected(RemoteUrlProblem::HasWhitespace);
  if (!parse_remote_url(trimmed)) return std::unexpected(RemoteUrlProblem::Unrecognised);
  return trimmed;
}

}  // namespace zelt::git
