#include "ai/conversation/conversation_snapshot.hpp"

#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/private_folders.hpp"
#include "ai/secret_guard/secret_redaction.hpp"
#include "base/atomic_write.hpp"
#include "base/paths.hpp"
#include "log/log.hpp"

namespace zelt::conversation {
namespace {

constexpr std::string_view kConversationSnapshotLog = "ai.session_store";

// Serialises every snapshot save of the process with what follows it (full-text row, UI pruning).
std::mutex& save_mutex() {
  static std::mutex mu;
  return mu;
}

struct HookSlot {
  std::shared_mutex mu;
  ConversationStoreHooks hooks;  // guarded by mu
};
HookSlot& hook_slot() {
  static HookSlot slot;
  return slot;
}

ConversationStoreHooks current_hooks() {
  std::shared_lock lock(hook_slot().mu);
  return hook_slot().hooks;
}

// Delegation files are named by ids of 1 to 128 ASCII letters, digits, "-", "." and "_".
bool is_delegation_file_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The snapshot as it is stored and indexed when one of its history's calls carries a secret in a
// named field (secret_guard::mask_named_secret_arguments); nothing when none does. The session's
// history keeps the calls as they ran.
std::optional<ConversationSnapshot> with_named_secrets_masked(const ConversationSnapshot& snapshot) {
  std::optional<ConversationSnapshot> masked;
  for (std::size_t m = 0; m < snapshot.api_messages.size(); ++m) {
    const auto& calls = snapshot.api_messages[m].tool_calls;
    if (!calls) continue;
    for (std::size_t c = 0; c < calls->size(); ++c) {
      std::string text = secret_guard::mask_named_secret_argument_text((*calls)[c].function.arguments);
      if (text == (*calls)[c].function.arguments) continue;
      if (!masked) masked = snapshot;
      (*masked->api_messages[m].tool_calls)[c].function.arguments = std::move(text);
    }
  }
  return masked;
}

}  // namespace

void install_conversation_store_hooks(ConversationStoreHooks hooks) {
  std::unique_lock lock(hook_slot().mu);
  hook_slot().hooks = std::move(hooks);
}

Result<ConversationSnapshot> conversation_snapshot_from_json(std::string_view text) {
  return record::from_text<ConversationSnapshot>(text);
}

std::optional<ConversationSnapshot> load_conversation_snapshot(std::string_view id) {
  const auto path = conversation_snapshot_path(id);
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  auto snapshot = conversation_snapshot_from_json(std::move(text).str());
  if (!snapshot) return std::nullopt;
  return std::move(*snapshot);
}

Result<void> save_conversation_snapshot(const ConversationSnapshot& given) {
  std::lock_guard lock(save_mutex());
  const auto path = conversation_snapshot_path(given.meta.id);
  if (!path) return std::unexpected(Error(fmt::format("非法会话 id: {}", given.meta.id)));
  if (auto made = base::create_private_folders(conversations_dir()); !made)
    return std::unexpected(made.error());
  const std::optional<ConversationSnapshot> masked = with_named_secrets_masked(given);
  const ConversationSnapshot& snapshot = masked ? *masked : given;
  const std::string text = secret_guard::redact_secrets_in_text(record::to_text_compact(snapshot));
  if (auto written = base::atomic_write_str(*path, text); !written) return std::unexpected(written.error());
  const ConversationStoreHooks hooks = current_hooks();
  if (hooks.index_conversation) hooks.index_conversation(snapshot);
  if (hooks.prune_ui_messages) {
    std::vector<std::string> ids;
    ids.reserve(snapshot.ui_messages.size());
    for (const auto& m : snapshot.ui_messages) ids.push_back(m.msg_id);
    hooks.prune_ui_messages(snapshot.meta.id, ids);
  }
  return {};
}

void delete_conversation(std::string_view id) {
  const auto path = conversation_snapshot_path(id);
  if (!path) return;
  std::error_code ec;
  if (!std::filesystem::remove(*path, ec)) {
    const std::string why = ec ? ec.message() : std::make_error_code(std::errc::no_such_file_or_directory).message();
    log::warn(kConversationSnapshotLog, fmt::format("删除会话文件失败: {}", why));
  }
  const ConversationStoreHooks hooks = current_hooks();
  if (hooks.remove_conversation_from_fts) hooks.remove_conversation_from_fts(id);
  if (hooks.remove_ui_messages) hooks.remove_ui_messages(id);
  if (auto ui = conversation_side_file(id, ".ui.jsonl")) std::filesystem::remove(*ui, ec);
  if (is_delegation_file_id(id))
    std::filesystem::remove(base::data_path("ai/delegations") / (std::string(id) + ".json"), ec);
}

ConversationSnapshot::ConversationSnapshot() = default;
ConversationSnapshot::ConversationSnapshot(const ConversationSnapshot&) = default;
ConversationSnapshot::ConversationSnapshot(ConversationSnapshot&&) noexcept = default;
ConversationSnapshot& ConversationSnapshot::operator=(const ConversationSnapshot&) = default;
ConversationSnapshot& ConversationSnapshot::operator=(ConversationSnapshot&&) noexcept = default;
ConversationSnapshot::~ConversationSnapshot() = default;
bool ConversationSnapshot::operator==(const ConversationSnapshot&) const = default;

}  // namespace zelt::conversation
