#include "ai/remote/topics.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "ai/conversation/conversation_meta.hpp"
#include "ai/provider/remote_topics_text.hpp"
#include "ai/remote/remote_state_records.hpp"
#include "base/ascii_name.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"

namespace zelt::remote {

namespace {

// The trimmed source, or nothing when it is blank or too long.
std::optional<std::string_view> topic_source(std::string_view source) {
  const std::string_view trimmed = base::trim_unicode_space(source);
  if (trimmed.empty() || trimmed.size() > kMaxTopicSourceBytes) return std::nullopt;
  return trimmed;
}

bool valid_topic_id(std::string_view id) {
  return !id.empty() && id.size() <= kMaxTopicIdBytes && std::ranges::all_of(id, base::is_ascii_name_char) &&
         conversation::is_valid_conversation_id(id);
}

Result<void> save_remote_topics(const std::map<std::string, std::string>& topics) {
  const std::string text = ZELT_TRY(provider::remote_topics_to_text(nlohmann::json(topics)));
  return base::atomic_write_str(remote_topics_path(), text);
}

}  // namespace

std::filesystem::path remote_topics_path() { return base::data_dir() / "ai" / "remote_topics.json"; }

std::map<std::string, std::string> load_remote_topics() {
  auto bytes = base::read_file_bytes(remote_topics_path());
  if (!bytes || !*bytes || !base::is_valid_utf8(**bytes)) return {};
  auto store = remote_topics_store_from_json(**bytes);
  if (!store) return {};
  return std::move(store->topics);
}

std::optional<std::string> topic_for_source(std::string_view source) {
  const auto key = topic_source(source);
  if (!key) return std::nullopt;
  auto topics = load_remote_topics();
  const auto found = topics.find(std::string(*key));
  if (found == topics.end()) return std::nullopt;
  return std::move(found->second);
}

Result<void> set_topic_for_source(std::string_view source, std::string_view conversation_id) {
  const auto key = topic_source(source);
  if (!key) return std::unexpected(Error("远程 source 为空或过长"));
  const std::string_view id = base::trim_unicode_space(conversation_id);
  if (!valid_topic_id(id)) return std::unexpected(Error("非法话题 id"));
  auto topics = load_remote_topics();
  topics.insert_or_assign(std::string(*key), std::string(id));
  while (topics.size() > kMaxPinnedTopics) topics.erase(topics.begin());
  return save_remote_topics(topics);
}

void clear_topic_for_source(std::string_view source) {
  const auto key = topic_source(source);
  if (!key) return;
  auto topics = load_remote_topics();
  if (topics.erase(std::string(*key)) == 0) return;
  (void)save_remote_topics(topics);
}

}  // namespace zelt::remote
