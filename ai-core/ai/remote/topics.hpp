// The topic each remote chat continues in: `remote_topics.json` in the data directory's `ai`
// folder maps a source key (1 to 256 bytes, trimmed) to a conversation id (1 to 128 ASCII
// letters, digits, '-' and '_', and a valid conversation id), at most 256 pins, written in key
// order. Every call reads the file anew and keeps nothing in memory; each write replaces the file
// atomically, and two writers at once can lose each other's change (the last one wins). Pool and
// bot threads.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace zelt::remote {

inline constexpr std::size_t kMaxTopicSourceBytes = 256;
inline constexpr std::size_t kMaxTopicIdBytes = 128;
inline constexpr std::size_t kMaxPinnedTopics = 256;

std::filesystem::path remote_topics_path();

// The pins; empty when the file is missing, unreadable or invalid.
std::map<std::string, std::string> load_remote_topics();

// The conversation the source is pinned to; none for a source that is blank or too long.
std::optional<std::string> topic_for_source(std::string_view source);

// Pins the source to `conversation_id` (both trimmed), replacing an earlier pin; beyond 256 pins
// the ones whose source keys sort first go, the new one too when it sorts first. Errors: "远程
// source 为空或过长", "非法话题 id" (the file untouched), the serialiser's or the write's text.
Result<void> set_topic_for_source(std::string_view source, std::string_view conversation_id);

// Removes the source's pin; no write at all when it has none. Failures are ignored.
void clear_topic_for_source(std::string_view source);

}  // namespace zelt::remote
