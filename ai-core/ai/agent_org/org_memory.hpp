// An organisation's shared memory of decisions, conventions and facts
// (`.zelt-agent/org/<org id>/memory/records.json`), written whole as indented text by the record
// writer: the single-precision `confidence` then keeps its shortest form (0.6), which a generic
// value would widen. org_memory_rules.hpp holds the search over these records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::agent_org {

struct OrgMemoryRecord {
  std::string id;
  std::string scope;
  std::string role;
  std::string source = "tool";
  std::string text;
  std::string created_at;
  float confidence = 0.6F;
  std::vector<std::string> tags;
  std::optional<std::string> supersedes;  // the id of the record this one replaces
  bool withdrawn = false;
  std::optional<std::string> withdrawn_at;
  std::optional<std::string> withdrawn_reason;
  bool operator==(const OrgMemoryRecord&) const = default;
};
constexpr auto record_fields(record::of<OrgMemoryRecord>) {
  using R = OrgMemoryRecord;
  constexpr auto d = record::default_value;
  return record::describe<R>("OrgMemoryRecord", record::field("id", &R::id), record::field("scope", &R::scope),
                             record::field("role", &R::role, d), record::field("source", &R::source, d),
                             record::field("text", &R::text), record::field("created_at", &R::created_at),
                             record::field("confidence", &R::confidence, d), record::field("tags", &R::tags, d),
                             record::field("supersedes", &R::supersedes, d), record::field("withdrawn", &R::withdrawn, d),
                             record::field("withdrawn_at", &R::withdrawn_at, d),
                             record::field("withdrawn_reason", &R::withdrawn_reason, d))
      .with(record::LengthCount::elements_read);
}

// Only `version` 1 is loaded; new files are written with it. In the array form both values must
// be given, and a record's array needs its six values up to `created_at`, a short one's error
// counting the values given.
struct MemoryFile {
  std::uint32_t version = 0;
  std::vector<OrgMemoryRecord> records;
  bool operator==(const MemoryFile&) const = default;
};
constexpr auto record_fields(record::of<MemoryFile>) {
  using F = MemoryFile;
  return record::describe<F>("MemoryFile", record::field("version", &F::version), record::field("records", &F::records));
}

// Reads the whole text of a `records.json`; any version reads. Errors carry the line and column.
Result<MemoryFile> memory_file_from_json(std::string_view text);

// The loader's check after a read: a file of another version than 1 is refused with
// "org 记忆版本 <version> 不兼容（期望 1）", so a newer form is never rewritten in the older one.
Result<void> check_memory_file_version(const MemoryFile& file);

}  // namespace zelt::agent_org
