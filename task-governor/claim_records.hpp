// The two records of the quota broker's files (quota_broker.hpp): a claim file and a process's
// interactive beat, each written as compact JSON with its keys in the declared order; every key
// is required on reading.
#pragma once

#include <cstdint>
#include <string>

#include "base/record/record.hpp"

namespace zelt::governor {

// One claim file: what is limited ("provider", "mcp", "workspace"), which instance of it, and
// who claimed it when.
struct Claim {
  std::string kind;
  std::string key;
  std::uint32_t pid = 0;
  std::string host;
  std::int64_t created_at = 0;  // Unix seconds
  bool operator==(const Claim&) const = default;
};
constexpr auto record_fields(record::of<Claim>) {
  return record::describe<Claim>("Claim", record::field("kind", &Claim::kind), record::field("key", &Claim::key),
                                 record::field("pid", &Claim::pid), record::field("host", &Claim::host),
                                 record::field("created_at", &Claim::created_at));
}

// One process's beat: how many interactive turns it runs, as of `updated_at`.
struct InteractiveBeat {
  std::uint32_t pid = 0;
  std::string host;
  std::uint64_t count = 0;
  std::int64_t updated_at = 0;  // Unix seconds
  bool operator==(const InteractiveBeat&) const = default;
};
constexpr auto record_fields(record::of<InteractiveBeat>) {
  using B = InteractiveBeat;
  return record::describe<B>("InteractiveBeat", record::field("pid", &B::pid), record::field("host", &B::host),
                             record::field("count", &B::count), record::field("updated_at", &B::updated_at));
}

}  // namespace zelt::governor
