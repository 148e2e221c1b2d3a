// Long-term tool grants: the user's standing permission for one tool, bound to a fingerprint of
// the tool's definition, as `tool_grants.json` in the data directory's `ai` folder keeps them,
// and a stored grant's standing at a given moment. Declared once here; the store
// (tool_grant_store.hpp), the operations (tool_grants.hpp), the listing commands and the settings
// panel all read and write these records.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/record/record.hpp"

namespace zelt::permissions {

// Where the fingerprint was taken from.
enum class GrantOrigin { Builtin, Custom };
constexpr auto record_words(record::of<GrantOrigin>) {
  return record::words<GrantOrigin>("GrantOrigin", "builtin", "custom");
}

// Where the grant was made. `ChatOnce` is only ever read, never made.
enum class GrantSource { ChatOnce, ChatAlways, Card, Settings, Cli };
constexpr auto record_words(record::of<GrantSource>) {
  return record::words<GrantSource>("GrantSource", "chat_once", "chat_always", "card", "settings", "cli");
}

// One stored grant. Times are seconds since 1970-01-01 UTC.
struct ToolGrant {
  // The canonical tool name.
  std::string tool;
  GrantOrigin origin = GrantOrigin::Builtin;
  // 8 lower-case hexadecimal digits of the definition at grant or review time.
  std::string fingerprint;
  // The user asked that calls run without confirmation (honoured for plain read tools only).
  bool skip_confirm = false;
  std::uint64_t granted_at = 0;
  GrantSource source = GrantSource::Cli;
  // Already redacted, at most 120 characters.
  std::optional<std::string> note;
  // The grant ends at this instant; none means never.
  std::optional<std::uint64_t> expires_at;
  // The last review that accepted a changed definition.
  std::optional<std::uint64_t> reviewed_at;
  bool operator==(const ToolGrant&) const = default;
};
constexpr auto record_fields(record::of<ToolGrant>) {
  return record::describe<ToolGrant>("ToolGrant",
      record::field("tool", &ToolGrant::tool),
      record::field("origin", &ToolGrant::origin),
      record::field("fingerprint", &ToolGrant::fingerprint),
      record::field("skip_confirm", &ToolGrant::skip_confirm, record::default_value),
      record::field("granted_at", &ToolGrant::granted_at),
      record::field("source", &ToolGrant::source),
      record::field("note", &ToolGrant::note),
      record::field("expires_at", &ToolGrant::expires_at),
      record::field("reviewed_at", &ToolGrant::reviewed_at));
}

// The only version this build writes and fully reads (0 is read the same way).
inline constexpr std::uint32_t kToolGrantFileVersion = 1;

// The whole content of `tool_grants.json`: grants by tool name, written in byte order of the name.
struct GrantFile {
  std::uint32_t version = kToolGrantFileVersion;
  std::map<std::string, ToolGrant> grants;
  bool operator==(const GrantFile&) const = default;
};
constexpr auto record_fields(record::of<GrantFile>) {
  return record::describe<GrantFile>("GrantFile",
      record::field("version", &GrantFile::version, record::default_value),
      record::field("grants", &GrantFile::grants, record::default_value));
}

// A stored grant's standing at one instant.
enum class ToolGrantStatus { Active, NeedsReview, Missing, Expired };
constexpr auto record_words(record::of<ToolGrantStatus>) {
  return record::words<ToolGrantStatus>("ToolGrantStatus", "active", "needs_review", "missing", "expired");
}

// One stored grant with its evaluation: the listing entry of every grant list (`effective_skip_confirm`
// of the listings is `skip_allowed`).
struct ToolGrantListing {
  ToolGrant grant;
  // Calls of the tool may skip confirmation now.
  bool skip_allowed = false;
  ToolGrantStatus status = ToolGrantStatus::Active;
  bool operator==(const ToolGrantListing&) const = default;
};

// What a tool's definition looks like now, for comparing with a grant.
struct ToolFingerprint {
  GrantOrigin origin = GrantOrigin::Builtin;
  std::string fingerprint;
  bool operator==(const ToolFingerprint&) const = default;
};

}  // namespace zelt::permissions
