#include "ai/conversation_fts/archives.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/conversation_fts/fts_index.hpp"
#include "ai/conversation_fts/transcript_text.hpp"
#include "ai/secret_guard/secret_redaction.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/paths.hpp"
#include "base/private_folders.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::conversation_fts {

namespace {

constexpr std::string_view kEntryMarker = "#archive-";
constexpr auto kRetention = std::chrono::seconds(2592000);

std::atomic<std::uint64_t> g_stamp_sequence{0};

std::int64_t unix_now(auto unit) {
  return std::chrono::duration_cast<decltype(unit)>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string archive_title(std::string_view label, std::string_view title) {
  return fmt::format("归档（{}）· {}", label, title);
}

// The archive file as JSON, or nothing when it cannot be read or parsed.
std::optional<nlohmann::json> read_archive_json(const std::filesystem::path& path) {
  auto bytes = base::read_file_bytes(path);
  if (!bytes || !*bytes || !base::is_valid_utf8(**bytes)) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(**bytes, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

const std::string* string_at(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

std::filesystem::path archives_dir() { return base::data_dir() / "ai" / "archives"; }

std::string compaction_stamp() {
  const std::uint64_t seq = g_stamp_sequence.fetch_add(1);
  return fmt::format("{}-{}", unix_now(std::chrono::seconds{}), seq);
}

std::string trimming_stamp() {
  const std::uint64_t seq = g_stamp_sequence.fetch_add(1);
  return fmt::format("p{}-{}", unix_now(std::chrono::milliseconds{}), seq);
}

std::optional<std::string> archive_before_compaction(std::string_view conv_id, std::string_view agent_id,
                                                     const std::optional<std::string>& project_root,
                                                     std::string_view title, std::string_view transcript) {
  return archive_conversation_text(conv_id, agent_id, project_root, compaction_stamp(), kCompactionLabel, title,
                                   transcript);
}

std::string trimming_archive_body(const std::vector<std::string>& texts) {
  std::string body;
  std::size_t body_chars = 0;
  std::vector<const std::string*> taken;
  for (const std::string& text : texts) {
    if (base::is_unicode_blank(text)) continue;
    if (std::any_of(taken.begin(), taken.end(), [&](const std::string* t) { return *t == text; })) continue;
    const std::string_view separator = taken.empty() ? "" : "\n\n";
    const std::size_t sum = body_chars + base::count_chars(separator);
    if (sum >= kTranscriptCharLimit) break;
    const std::string_view part = base::prefix_chars(text, kTranscriptCharLimit - sum);
    body += separator;
    body += part;
    body_chars = sum + base::count_chars(part);
    taken.push_back(&text);
  }
  return body;
}

std::optional<std::string> archive_before_trimming(std::string_view conv_id, std::string_view agent_id,
                                                   const std::optional<std::string>& project_root,
                                                   std::string_view title, const std::vector<std::string>& texts) {
  const std::string body = trimming_archive_body(texts);
  if (body.empty()) return std::nullopt;
  return archive_conversation_text(conv_id, agent_id, project_root, trimming_stamp(), kTrimmingLabel, title, body);
}

std::optional<std::string> archive_conversation_text(std::string_view conv_id, std::string_view agent_id,
                                                     const std::optional<std::string>& project_root,
                                                     std::string_view stamp, std::string_view label,
                                                     std::string_view title, std::string_view body) {
  if (base::is_unicode_blank(body)) return std::nullopt;
  const std::string masked_body = secret_guard::redact_secrets_in_text(body);
  const std::string masked_title = secret_guard::redact_secrets_in_text(title);
  const std::int64_t updated_at = unix_now(std::chrono::seconds{});
  const std::string entry_id = fmt::format("{}{}{}", conv_id, kEntryMarker, stamp);

  const std::filesystem::path dir = archives_dir();
  if (auto made = base::create_private_folders(dir); !made) {
    log::warn(kLogTarget, fmt::format("归档目录创建失败: {}", made.error().message));
    return std::nullopt;
  }
  const std::string prefix = sanitize_name_component(conv_id) + "-";
  const std::filesystem::path file = dir / fmt::format("{}{}.json", prefix, stamp);

  nlohmann::ordered_json record;
  record["agent_id"] = agent_id;
  record["body"] = masked_body;
  record["conv_id"] = conv_id;
  record["entry_id"] = entry_id;
  record["label"] = label;
  record["project_root"] = project_root ? nlohmann::ordered_json(*project_root) : nlohmann::ordered_json(nullptr);
  record["title"] = masked_title;
  record["updated_at"] = updated_at;
  if (auto written = base::atomic_write_str(file, record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      !written) {
    log::warn(kLogTarget, fmt::format("归档写入失败 {}: {}", file.string(), written.error().message));
    return std::nullopt;
  }

  auto indexed = with_shared_fts_connection([&](sqlite::Database& db) {
    return upsert_fts_row(db, entry_id, agent_id, project_root, archive_title(label, masked_title), masked_body,
                          updated_at);
  });
  if (!indexed) log::warn(kLogTarget, fmt::format("归档索引失败 {}: {}", entry_id, indexed.error().message));

  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (!ec) {
    std::vector<ArchiveFile> compaction;
    std::vector<ArchiveFile> trimming;
    for (const auto& entry : it) {
      const std::string name = base::decode_utf8_lossy(entry.path().filename().string());
      if (!name.starts_with(prefix)) continue;
      std::error_code time_ec;
      const auto modified = entry.last_write_time(time_ec);
      if (time_ec) continue;
      const bool trimmed = name.size() > prefix.size() && name[prefix.size()] == 'p';
      (trimmed ? trimming : compaction).push_back(ArchiveFile{entry.path(), modified});
    }
    prune_archive_files(std::move(compaction), kCompactionArchiveLimit);
    prune_archive_files(std::move(trimming), kTrimmingArchiveLimit);
  }
  return entry_id;
}

void prune_archive_files(std::vector<ArchiveFile> files, std::size_t limit, std::filesystem::file_time_type now) {
  std::vector<std::filesystem::path> removal;
  std::vector<ArchiveFile> kept;
  const auto cutoff = now - kRetention;
  for (ArchiveFile& file : files) {
    if (file.modified < cutoff) {
      removal.push_back(std::move(file.path));
    } else {
      kept.push_back(std::move(file));
    }
  }
  if (kept.size() > limit) {
    std::stable_sort(kept.begin(), kept.end(),
                     [](const ArchiveFile& a, const ArchiveFile& b) { return a.modified < b.modified; });
    for (std::size_t i = 0; i < kept.size() - limit; ++i) removal.push_back(std::move(kept[i].path));
  }
  for (const std::filesystem::path& path : removal) {
    if (auto value = read_archive_json(path)) {
      if (const std::string* entry_id = string_at(*value, "entry_id")) {
        const std::string id = *entry_id;
        (void)with_shared_fts_connection([&id](sqlite::Database& db) { return delete_fts_row(db, id); });
      }
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
}

std::optional<std::string> read_archive_body(std::string_view entry_id) {
  const std::size_t at = entry_id.find(kEntryMarker);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view conv = entry_id.substr(0, at);
  const std::string_view stamp = entry_id.substr(at + kEntryMarker.size());
  if (conv.empty() || stamp.empty()) return std::nullopt;
  const auto path =
      archives_dir() / fmt::format("{}-{}.json", sanitize_name_component(conv), sanitize_name_component(stamp));
  const auto value = read_archive_json(path);
  if (!value) return std::nullopt;
  const std::string* body = string_at(*value, "body");
  if (!body) return std::nullopt;
  return *body;
}

Result<std::size_t> index_archive_files(sqlite::Database& db) {
  std::error_code ec;
  std::filesystem::directory_iterator it(archives_dir(), ec);
  if (ec) return 0;
  std::size_t written = 0;
  for (const auto& entry : it) {
    const auto value = read_archive_json(entry.path());
    if (!value) continue;
    const std::string* entry_id = string_at(*value, "entry_id");
    const std::string* agent_id = string_at(*value, "agent_id");
    const std::string* title = string_at(*value, "title");
    const std::string* body = string_at(*value, "body");
    if (!entry_id || !agent_id || !title || !body) continue;
    std::optional<std::string> project_root;
    if (const std::string* root = string_at(*value, "project_root")) project_root = *root;
    std::int64_t updated_at = 0;
    if (auto t = value->find("updated_at"); t != value->end()) {
      constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      if (t->is_number_unsigned() ? t->get<std::uint64_t>() <= kMax : t->is_number_integer())
        updated_at = t->get<std::int64_t>();
    }
    const std::string* label = string_at(*value, "label");
    ZELT_TRY(upsert_fts_row(db, *entry_id, *agent_id, project_root,
                            archive_title(label ? std::string_view(*label) : kCompactionLabel, *title), *body,
                            updated_at));
    ++written;
  }
  return written;
}

}  // namespace zelt::conversation_fts
