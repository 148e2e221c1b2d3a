// One file that came with an inbox message, in the message's arrival order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/record/record.hpp"

namespace zelt::inbox {

struct InboxAttachment {
  std::string path;
  std::uint64_t size = 0;  // bytes
  std::optional<std::uint64_t> mtime_ms;
  std::optional<std::string> sha256;  // hex digest of the content
  std::optional<std::int64_t> spill_id;  // the stored copy of the content, when one was made
  bool operator==(const InboxAttachment&) const = default;
};
// `path` and `size` are required; the others are left out when absent.
constexpr auto record_fields(record::of<InboxAttachment>) {
  using A = InboxAttachment;
  return record::describe<A>("InboxAttachment", record::field("path", &A::path), record::field("size", &A::size),
                             record::field("mtime_ms", &A::mtime_ms, record::default_value, record::skip_if_none),
                             record::field("sha256", &A::sha256, record::default_value, record::skip_if_none),
                             record::field("spill_id", &A::spill_id, record::default_value, record::skip_if_none));
}

}  // namespace zelt::inbox
