// What an organisation has spent (`usage.json` in its folder): tokens and cost of its own work and
// of its secondmates, and when that was last added to. The organisation adds to it under its lock
// and writes it back as indented text in declaration order. The file guards spending, so its owner
// fails closed on a file that exists but does not read; the reader only reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::agent_org {

struct OrgUsage {
  std::uint64_t tokens = 0;
  double cost_usd = 0.0;
  std::uint64_t secondmate_tokens = 0;
  double secondmate_cost_usd = 0.0;
  std::string updated_at;
  bool operator==(const OrgUsage&) const = default;
};
constexpr auto record_fields(record::of<OrgUsage>) {
  using U = OrgUsage;
  return record::describe<U>("OrgUsage", record::defaults, record::field("tokens", &U::tokens),
                             record::field("cost_usd", &U::cost_usd),
                             record::field("secondmate_tokens", &U::secondmate_tokens),
                             record::field("secondmate_cost_usd", &U::secondmate_cost_usd),
                             record::field("updated_at", &U::updated_at));
}

// Reads the whole text of a `usage.json`; errors carry the line and column.
inline Result<OrgUsage> org_usage_from_json(std::string_view text) { return record::from_text<OrgUsage>(text); }

}  // namespace zelt::agent_org
