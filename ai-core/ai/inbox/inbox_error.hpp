// The error of every operation on a conversation's durable inbox: what went wrong, the payload
// that names it (the system's message, the entry id, the owners of a claim) and its display text.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace zelt::inbox {

struct InboxError {
  enum class Kind {
    Io,             // the operating system's message
    Serialize,      // the JSON writer's message
    Corrupt,        // "line {n}: {reader's message}" of the journal line that did not read
    Invalid,        // a refused request, e.g. "消息正文为空"
    Overflow,       // a limit reached, e.g. "会话 pending 达到上限 100"
    NotFound,       // the entry id
    NotPending,     // the entry id
    ClaimedEntry,   // the entry id
    OwnerMismatch,  // the entry id, with the stored and the given owner
  };
  Kind kind = Kind::Io;
  std::string detail;          // the payload; the entry id for the four entry errors
  std::string expected_owner;  // OwnerMismatch: the owner the entry's claim names
  std::string actual_owner;    // OwnerMismatch: the owner the caller gave

  static InboxError io(std::string message) { return {Kind::Io, std::move(message), {}, {}}; }
  static InboxError corrupt(std::string message) { return {Kind::Corrupt, std::move(message), {}, {}}; }
  static InboxError invalid(std::string message) { return {Kind::Invalid, std::move(message), {}, {}}; }
  static InboxError overflow(std::string message) { return {Kind::Overflow, std::move(message), {}, {}}; }
  static InboxError not_found(std::string id) { return {Kind::NotFound, std::move(id), {}, {}}; }
  static InboxError not_pending(std::string id) { return {Kind::NotPending, std::move(id), {}, {}}; }
  static InboxError claimed_entry(std::string id) { return {Kind::ClaimedEntry, std::move(id), {}, {}}; }
  static InboxError owner_mismatch(std::string id, std::string expected, std::string actual) {
    return {Kind::OwnerMismatch, std::move(id), std::move(expected), std::move(actual)};
  }

  // "inbox io: {}", "inbox serialize: {}", "inbox corrupt: {}", "inbox invalid: {}",
  // "inbox overflow: {}", "inbox entry not found: {}", "inbox entry is not pending: {}",
  // "inbox entry is claimed; interrupt before discarding: {}" or
  // "inbox owner mismatch for {}: expected {}, actual {}": what callers log and show.
  std::string text() const;
  bool operator==(const InboxError&) const = default;
};

template <typename T>
using InboxResult = std::expected<T, InboxError>;

}  // namespace zelt::inbox
