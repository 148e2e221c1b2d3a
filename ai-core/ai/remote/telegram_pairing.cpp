#include "ai/remote/telegram_pairing.hpp"

#include <algorithm>
#include <fstream>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/remote/progress/channel_progress.hpp"
#include "ai/session/remote_phase.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/slash/pair_command.hpp"
#include "base/file_bytes.hpp"
#include "base/file_lock.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::remote {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPairingLog = "telegram.pairing";
constexpr std::string_view kTelegramPrefix = "telegram:";

// The prefixes whose rest is a platform user id kept as written (trimmed), in matching order.
constexpr std::string_view kTextUserPrefixes[] = {"discord-dm:", "discord:", "ilink:", "whatsapp:"};

// Byte order: the order of the set.
std::vector<std::string> sorted(const std::set<std::string>& users) { return {users.begin(), users.end()}; }

// The store file's lock, waited for; nothing when the lock file cannot be opened or locked, and
// the operation then runs under the pairing mutex alone.
std::optional<base::FileLock> lock_pairing_store() {
  const fs::path path = pairing_store_path();
  std::error_code ignored;
  fs::create_directories(path.parent_path(), ignored);
  auto lock = base::FileLock::lock(base::FileLock::sibling_lock_path(path));
  if (!lock) return std::nullopt;
  return std::move(*lock);
}

// Runs `change` on the loaded store inside one critical section: the file lock first, then the
// process's pairing mutex, both held across load, change and save. `change` answers whether the
// store must be saved, and its result.
template <class Change>
auto with_pairing_store(Change change) {
  const auto file_lock = lock_pairing_store();
  const auto runtime = session::remote_runtime();
  std::lock_guard lock(runtime->pairing_mu);
  PairingStore store = load_pairing_store();
  auto [save, result] = change(store);
  if (save) save_pairing_store(store);
  return result;
}

}  // namespace

fs::path pairing_store_path() { return base::data_dir() / "ai" / "telegram_pairing.json"; }

PairingStore load_pairing_store() {
  const auto bytes = base::read_file_bytes(pairing_store_path());
  if (!bytes || !*bytes) return {};
  auto read = pairing_store_from_json(**bytes);
  if (!read) return {};
  PairingStore store;
  for (const auto& user : read->approved) store.approved.insert(slash::normalize_pairing_user(user));
  for (const auto& user : read->pending) store.pending.insert(slash::normalize_pairing_user(user));
  std::erase_if(store.pending, [&](const std::string& user) { return store.approved.contains(user); });
  return store;
}

void save_pairing_store(const PairingStore& store) {
  const fs::path path = pairing_store_path();
  std::error_code ignored;
  fs::create_directories(path.parent_path(), ignored);
  std::string text;
  try {
    text = record::to_text_pretty(store);
  } catch (const std::exception& e) {
    log::warn(kPairingLog, fmt::format("序列化配对存储失败: {}", e.what()));
    return;
  }
  fs::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      log::warn(kPairingLog,
                fmt::format("写入配对文件失败: {}", std::error_code(errno, std::generic_category()).message()));
      return;
    }
  }
  std::error_code renamed;
  fs::rename(temporary, path, renamed);
  if (renamed) log::warn(kPairingLog, fmt::format("写入配对文件失败（rename）: {}", renamed.message()));
}

std::optional<std::string> pairing_user_of_source(std::string_view source) {
  source = base::trim_unicode_space(source);
  if (source.starts_with(kTelegramPrefix)) {
    const auto id = parse_telegram_chat_id(source.substr(kTelegramPrefix.size()));
    if (!id || *id == 0) return std::nullopt;
    return fmt::format("{}{}", kTelegramPrefix, *id);
  }
  for (const std::string_view prefix : kTextUserPrefixes) {
    if (!source.starts_with(prefix)) continue;
    const std::string_view id = base::trim_unicode_space(source.substr(prefix.size()));
    if (id.empty()) return std::nullopt;
    return fmt::format("{}{}", prefix, id);
  }
  return std::nullopt;
}

namespace {
struct OpenTeamChannelSlot {
  std::mutex mu;
  std::shared_ptr<const OpenTeamChannelCheck> check = std::make_shared<OpenTeamChannelCheck>();  // guarded by mu
};
OpenTeamChannelSlot& open_team_channel_slot() {
  static OpenTeamChannelSlot s;
  return s;
}
}  // namespace

void install_open_team_channel_check(OpenTeamChannelCheck check) {
  auto next = std::make_shared<const OpenTeamChannelCheck>(std::move(check));
  std::lock_guard lock(open_team_channel_slot().mu);
  open_team_channel_slot().check = std::move(next);
}

bool org_channel_is_open(const config::AiConfig& config, std::string_view source) {
  std::shared_ptr<const OpenTeamChannelCheck> check;
  {
    std::lock_guard lock(open_team_channel_slot().mu);
    check = open_team_channel_slot().check;
  }
  return *check && (*check)(config, source);
}

std::optional<std::string> check_sender_pairing(const config::AiConfig& config, std::string_view source) {
  if (!config.remote.telegram_dm_pairing || org_channel_is_open(config, source)) return std::nullopt;
  const auto user = pairing_user_of_source(source);
  if (!user) return std::nullopt;
  return with_pairing_store([&](PairingStore& store) -> std::pair<bool, std::optional<std::string>> {
    if (store.approved.contains(*user)) return {false, std::nullopt};
    if (store.pending.contains(*user)) return {false, fmt::format("⏳ 等待批准。id: {}", *user)};
    store.pending.insert(*user);
    return {true, fmt::format("🔐 需配对。id: {}\n管理员发：/pair 或 /pair {}", *user, *user)};
  });
}

bool approve_pairing(std::string_view user_text) {
  const std::string user = slash::normalize_pairing_user(user_text);
  if (user.empty()) return false;
  return with_pairing_store([&](PairingStore& store) -> std::pair<bool, bool> {
    if (store.approved.contains(user)) return {false, true};
    store.pending.erase(user);
    store.approved.insert(user);
    return {true, true};
  });
}

bool reject_pairing(std::string_view user_text) {
  const std::string user = slash::normalize_pairing_user(user_text);
  if (user.empty()) return false;
  return with_pairing_store([&](PairingStore& store) -> std::pair<bool, bool> {
    const bool removed = store.pending.erase(user) > 0;
    return {removed, removed};
  });
}

bool revoke_pairing(std::string_view user_text) {
  const std::string user = slash::normalize_pairing_user(user_text);
  if (user.empty()) return false;
  return with_pairing_store([&](PairingStore& store) -> std::pair<bool, bool> {
    const bool removed = store.approved.erase(user) > 0;
    if (removed) store.pending.erase(user);
    return {removed, removed};
  });
}

std::size_t approve_all_pairings() {
  return with_pairing_store([](PairingStore& store) -> std::pair<bool, std::size_t> {
    const std::size_t count = store.pending.size();
    store.approved.merge(store.pending);
    store.pending.clear();
    return {count > 0, count};
  });
}

PairingStore read_pairing_store() {
  return with_pairing_store([](PairingStore& store) { return std::pair<bool, PairingStore>{false, store}; });
}

std::vector<std::string> pending_pairings() { return sorted(read_pairing_store().pending); }

std::vector<std::string> approved_pairings() { return sorted(read_pairing_store().approved); }

nlohmann::ordered_json pairing_status() {
  const PairingStore store = read_pairing_store();
  nlohmann::ordered_json status;
  status["pending"] = sorted(store.pending);
  status["approved"] = sorted(store.approved);
  return status;
}

std::string pending_pairings_text() { return slash::pending_pairings_text(pending_pairings()); }

bool is_pairing_approved(std::string_view user_text) {
  const std::string user = slash::normalize_pairing_user(user_text);
  return with_pairing_store(
      [&](PairingStore& store) { return std::pair<bool, bool>{false, store.approved.contains(user)}; });
}

bool is_paired_source(std::string_view source) {
  source = base::trim_unicode_space(source);
  bool direct = false;
  if (source.starts_with(kTelegramPrefix)) {
    const auto id = parse_telegram_chat_id(source.substr(kTelegramPrefix.size()));
    direct = id && *id > 0;
  } else {
    for (const std::string_view prefix : {"discord-dm:", "ilink:", "whatsapp:"}) direct = direct || source.starts_with(prefix);
  }
  if (!direct) return false;
  const auto user = pairing_user_of_source(source);
  return user && is_pairing_approved(*user);
}

void record_turn_initiator(session::RemoteRuntime& runtime, std::string_view source, std::string_view sender) {
  source = base::trim_unicode_space(source);
  sender = base::trim_unicode_space(sender);
  if (source.empty() || sender.empty()) return;
  bool busy = false;
  {
    std::lock_guard lock(runtime.busy_turns.mu);
    busy = runtime.busy_turns.value.contains(source);
  }
  if (busy && session::remote_phase_of(runtime.phases, source) != session::RemotePhase::Idle) return;
  std::lock_guard lock(runtime.turn_initiators.mu);
  auto& table = runtime.turn_initiators.value;
  if (auto found = table.find(source); found != table.end()) {
    found->second = std::string(sender);
    return;
  }
  if (table.size() >= kTurnInitiatorLimit) table.clear();
  table.emplace(std::string(source), std::string(sender));
}

bool is_turn_initiator(const session::RemoteRuntime& runtime, std::string_view source, std::string_view sender) {
  source = base::trim_unicode_space(source);
  sender = base::trim_unicode_space(sender);
  std::lock_guard lock(runtime.turn_initiators.mu);
  const auto found = runtime.turn_initiators.value.find(source);
  return found != runtime.turn_initiators.value.end() && found->second == sender;
}

}  // namespace zelt::remote
