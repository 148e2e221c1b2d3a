#include "ai/terminal/session_listing.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "ai/config_store/config_store.hpp"
#include "ai/conversation/conversation_index.hpp"
#include "base/text_truncate.hpp"

namespace zelt::terminal {

namespace {

constexpr std::size_t kTitleLimit = 36;
constexpr std::size_t kProjectLimit = 24;
constexpr std::size_t kProjectTail = 19;

// `text` left-aligned (or right-aligned) in `width` characters; never cut.
std::string pad(std::string_view text, std::size_t width, bool right = false) {
  const std::size_t n = base::count_chars(text);
  const std::string fill(n < width ? width - n : 0, ' ');
  return right ? fill + std::string(text) : std::string(text) + fill;
}

std::string cut_title(std::string_view title) {
  if (base::count_chars(title) <= kTitleLimit) return std::string(title);
  return std::string(base::prefix_chars(title, kTitleLimit)) + "…";
}

std::string short_project(std::string_view path) {
  const std::size_t n = base::count_chars(path);
  if (n <= kProjectLimit) return std::string(path);
  // The last 19 characters: skip the first n-19.
  const std::size_t skip = base::prefix_chars(path, n - kProjectTail).size();
  return "…" + std::string(path.substr(skip));
}

struct ProjectScope {
  std::optional<std::string> root;
};

Result<ProjectScope> current_project() {
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  if (ec) return std::unexpected(Error(ec.message()));
  const auto config = config_store::load_ai_config_for_project(cwd);
  return ProjectScope{config.project_root};
}

std::string listing(const std::vector<const conversation::ConversationMeta*>& entries, ProjectColumn project) {
  std::string out = session_listing_header();
  for (const auto* meta : entries) out += session_listing_row(*meta, project);
  return out;
}

}  // namespace

std::string session_listing_header() {
  return pad("ID", 38) + " " + pad("AGENT", 12) + " " + pad("TURNS", 5, true) + "  TITLE\n" + std::string(80, '-') +
         "\n";
}

std::string session_listing_row(const conversation::ConversationMeta& meta, ProjectColumn project) {
  std::string row = pad(meta.id, 38) + " " + pad(meta.agent_id, 12) + " " +
                    pad(std::to_string(meta.turn_count), 5, true) + "  " + cut_title(meta.title);
  if (project == ProjectColumn::Shown && !meta.project_root.empty()) row += " @" + short_project(meta.project_root);
  row += '\n';
  return row;
}

std::string chat_sessions_listing(std::string_view agent_id) {
  auto scope = current_project();
  if (!scope) return scope.error().message;
  const auto index = conversation::load_conversation_index();
  const auto entries = conversation::conversations_for_agent(
      index, agent_id, scope->root ? std::optional<std::string_view>(*scope->root) : std::nullopt);
  if (entries.empty()) return "（无会话记录）";
  return listing(entries, ProjectColumn::Hidden);
}

Result<std::string> sessions_command_text(std::string_view agent_id, bool all) {
  auto scope = current_project();
  if (!scope) return std::unexpected(scope.error());
  const auto index = conversation::load_conversation_index();
  const auto entries =
      all ? conversation::entries_for_agent(index, agent_id)
          : conversation::conversations_for_agent(
                index, agent_id, scope->root ? std::optional<std::string_view>(*scope->root) : std::nullopt);
  if (!entries.empty()) return listing(entries, ProjectColumn::Shown);
  std::string out = "（无会话记录）\n";
  if (!all && scope->root) out += fmt::format("项目: {}\n", *scope->root);
  out += "提示: 使用 `zelt-agent ai` 开始对话后会自动保存会话\n";
  return out;
}

}  // namespace zelt::terminal
