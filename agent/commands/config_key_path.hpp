// Dotted key paths into a JSON value, as the `config get` and `config set` commands take them:
// "memory.enabled", "api_profiles.0.model". A path is split at every "."; empty segments are kept
// and name the empty key. A segment of decimal digits (optionally after one "+") that fits in 64
// bits is also an index into a list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"

namespace zelt::commands {

// The index a segment names, or nothing ("+", "-", "-1", "1.0" and "0x1" are no index).
std::optional<std::uint64_t> key_path_index(std::string_view segment);

// The value at `key`: at each segment a list element when the value is a list and the segment an
// index below its length, else the object member of that name. Error "未知配置项: KEY".
Result<const nlohmann::json*> value_at_key_path(const nlohmann::json& root, std::string_view key);

// The longest list that setting an index may create beyond a list's current end.
inline constexpr std::uint64_t kMaxIndexGrowth = 4096;

// The most segments a key path of `config set` may have. Far deeper than any setting, and shallow
// enough that every writer and reader of the file handles what a set can build.
inline constexpr std::size_t kMaxKeyPathSegments = 128;

// Sets the value at `key` to `value`, creating what is missing: an index segment turns a non-list
// into an empty list and pads the list with nulls up to the index; a name segment turns null into
// an empty object. On the way, a null element or member becomes an empty object. A flag, number
// or text where the walk must go on, or a list that the next segment does not index, fails with
// "路径 `KEY` 在 `SEGMENT` 处类型冲突"; an index more than kMaxIndexGrowth past a list's end fails
// with "路径 `KEY` 的索引 `SEGMENT` 超出范围"; a key of more than kMaxKeyPathSegments segments fails
// with "配置项路径过长: N 段（最多 128 段）" before anything changes. On failure `root` may be partly
// changed, so callers work on a copy.
Result<void> set_value_at_key_path(nlohmann::json& root, std::string_view key, nlohmann::json value);

// VALUE of `config set`: its JSON value when it is JSON text, otherwise the text itself as a string.
nlohmann::json config_value_from_argument(std::string_view text);

}  // namespace zelt::commands
