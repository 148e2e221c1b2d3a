// Whether a written path stays inside allowed folders, compared as paths: both sides normalised
// lexically ("." dropped, ".." taking away the component before it) and matched by whole
// components, so "src2/x" is not inside "src". Pure; any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zelt::verify {

// True when `path` lies inside (or is) one of `prefixes`. A path whose ".." climbs above its start
// is inside none; a prefix that normalises to nothing ("." or "") admits every relative path that
// stays below its start.
bool path_within_any_prefix(std::string_view path, std::span<const std::string> prefixes);

// The refusal of a write outside the allowed folders, "写入路径 `{}` 不在允许范围内。允许前缀：{}"
// (the path as given, the prefixes joined by ", "), or none when the write may go on (also when
// `prefixes` is empty).
std::optional<std::string> write_prefix_refusal(std::string_view path, std::span<const std::string> prefixes);

}  // namespace zelt::verify
