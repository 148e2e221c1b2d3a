#include "ai/inbox/inbox_error.hpp"

#include <fmt/format.h>

namespace zelt::inbox {

std::string InboxError::text() const {
  switch (kind) {
    case Kind::Io: return fmt::format("inbox io: {}", detail);
    case Kind::Serialize: return fmt::format("inbox serialize: {}", detail);
    case Kind::Corrupt: return fmt::format("inbox corrupt: {}", detail);
    case Kind::Invalid: return fmt::format("inbox invalid: {}", detail);
    case Kind::Overflow: return fmt::format("inbox overflow: {}", detail);
    case Kind::NotFound: return fmt::format("inbox entry not found: {}", detail);
    case Kind::NotPending: return fmt::format("inbox entry is not pending: {}", detail);
    case Kind::ClaimedEntry: return fmt::format("inbox entry is claimed; interrupt before discarding: {}", detail);
    case Kind::OwnerMismatch:
      return fmt::format("inbox owner mismatch for {}: expected {}, actual {}", detail, expected_owner, actual_owner);
  }
  return {};
}

}  // namespace zelt::inbox
