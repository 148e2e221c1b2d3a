// Remote administration of agent teams, held under the configuration key `team`: whether the
// `/team` commands that change things may arrive over remote chat channels, and from which sources.
#pragma once

#include <string>
#include <string_view>

#include "base/record/record.hpp"

namespace zelt::config {

// Both keys default (remote writes off, nothing allowed); the record default is the same.
//
// `remote_admin_sources` is one text holding the allow-list: entries separated by commas and white
// space in any mix, each a source name or a prefix followed by `*`; letters A to Z match their
// lower-case forms. The codec stores the text as written and checks no entry.
struct TeamSettings {
  bool remote_admin_enabled = false;
  std::string remote_admin_sources;

  bool operator==(const TeamSettings&) const = default;
};

constexpr auto record_fields(record::of<TeamSettings>) {
  using R = TeamSettings;
  return record::describe<R>("TeamSettings", record::defaults,
                             record::field("remote_admin_enabled", &R::remote_admin_enabled),
                             record::field("remote_admin_sources", &R::remote_admin_sources));
}
ZELT_RECORD_CODEC_DECLARE(TeamSettings);

// Whether `remote_admin_sources` allows the remote command source `source`. The source is trimmed
// of Unicode white space and has A-Z lowered; an empty source is never allowed. An entry ending in
// `*` matches every source that begins with the rest of it (so `*` alone matches any source);
// another entry must equal the source byte for byte. Does not look at `remote_admin_enabled`: the
// caller checks that first. Pure; never fails (a malformed entry matches nothing).
bool is_remote_admin_source(const TeamSettings& settings, std::string_view source);

}  // namespace zelt::config
