#include "ai/tasks/automation/draft_store.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "base/ascii_name.hpp"
#include "base/atomic_write_stepwise.hpp"
#include "base/file_bytes.hpp"
#include "base/paths.hpp"
#include "base/private_folders.hpp"
#include "base/utf8.hpp"

namespace zelt::tasks {
namespace {

constexpr std::size_t kMaxDraftIdBytes = 64;
constexpr std::int64_t kDraftAgeLimitSecs = 2592000;  // 30 days

std::filesystem::path drafts_dir() { return base::data_path("ai/automation-drafts"); }

std::optional<AutomationDraft> read_draft_file(const std::filesystem::path& path) {
  const auto bytes = base::read_file_bytes(path);
  if (!bytes || !*bytes) return std::nullopt;
  auto draft = automation_draft_from_json(**bytes);
  if (!draft) return std::nullopt;
  return std::move(*draft);
}

}  // namespace

std::optional<std::filesystem::path> automation_draft_path(std::string_view id) {
  if (id.empty() || id.size() > kMaxDraftIdBytes || !std::all_of(id.begin(), id.end(), base::is_ascii_name_char))
    return std::nullopt;
  return drafts_dir() / fmt::format("{}.json", id);
}

std::optional<AutomationDraft> load_automation_draft(std::string_view id) {
  const auto path = automation_draft_path(id);
  if (!path) return std::nullopt;
  return read_draft_file(*path);
}

Result<void> save_automation_draft(const AutomationDraft& draft) {
  const auto path = automation_draft_path(draft.id);
  if (!path) return std::unexpected(Error("非法草稿 id"));
  const std::string text = automation_draft_to_json(draft);
  if (text.size() > kMaxDraftFileBytes) {
    return std::unexpected(
        Error(fmt::format("草稿超过 {} KB 上限（实际 {} KB）", kMaxDraftFileBytes / 1024, text.size() / 1024)));
  }
  return atomic_replace_file(*path, text);
}

std::vector<AutomationDraft> list_automation_drafts(std::int64_t now) {
  std::vector<AutomationDraft> drafts;
  std::error_code error;
  std::filesystem::directory_iterator it(drafts_dir(), error);
  for (const std::filesystem::directory_iterator end; !error && it != end; it.increment(error)) {
    const std::filesystem::path path = it->path();
    if (path.extension() != ".json") continue;
    auto draft = read_draft_file(path);
    if (!draft) continue;
    const std::int64_t age = now > draft->updated_at ? now - draft->updated_at : 0;
    if (age > kDraftAgeLimitSecs) {
      if (draft->status == DraftStatus::Draft) {
        draft->status = DraftStatus::Stale;
        draft->updated_at = now;
        (void)save_automation_draft(*draft);
      } else if (draft->status != DraftStatus::Approved) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        continue;
      }
    }
    drafts.push_back(std::move(*draft));
  }
  std::stable_sort(drafts.begin(), drafts.end(),
                   [](const AutomationDraft& a, const AutomationDraft& b) { return a.updated_at > b.updated_at; });
  return drafts;
}

void mark_draft_applied(AutomationDraft& draft, std::string_view target_id, std::int64_t now) {
  draft.status = DraftStatus::Applied;
  draft.approved_at = now;
  draft.applied_at = now;
  draft.applied_target_id = std::string(target_id);
  draft.apply_error.reset();
  draft.updated_at = now;
}

Result<void> atomic_replace_file(const std::filesystem::path& path, std::string_view bytes) {
  const auto fail = [](std::string_view prefix, const Error& error) {
    return std::unexpected(Error(fmt::format("{}: {}", prefix, error.message)));
  };
  if (auto made = base::create_private_folders(path.parent_path().empty() ? "." : path.parent_path()); !made)
    return fail("创建目录失败", made.error());
  const std::string name = path.filename().string();
  // "." and ".." name folders, not a file.
  if (name.empty() || name == "." || name == ".." || !base::is_valid_utf8(name))
    return std::unexpected(Error("非法文件名"));
  auto written = base::atomic_write_stepwise(path, bytes);
  if (written) return {};
  switch (written.error().step) {
    case base::AtomicWriteStep::CreateFolder:
      return fail("创建目录失败", written.error().error);
    case base::AtomicWriteStep::CreateTemp:
      return fail("创建临时文件失败", written.error().error);
    case base::AtomicWriteStep::WriteTemp:
      return fail("写临时文件失败", written.error().error);
    case base::AtomicWriteStep::Replace:
      break;
  }
  return fail("替换文件失败", written.error().error);
}

}  // namespace zelt::tasks
