// The mode of the durable inbox of incoming messages, `task.durable_inbox_mode`. The inbox always
// runs in the one mode "on"; older files may still hold "off" or "shadow", which read as "on" so
// that they keep loading. The first such word in a process is noted once in the log.
#pragma once

#include <string_view>

#include "base/record/record.hpp"

namespace zelt::config {

// The single mode. It carries nothing: every writer writes "on", whatever word was read.
enum class DurableInboxMode { On };

// The expectation list of the reader's unknown-word error, in this order.
inline constexpr std::string_view kDurableInboxWords[] = {"on", "off", "shadow"};

// The mode a stored text names, or the read error's message. The text is trimmed of Unicode white
// space at both ends and its letters A to Z are lowered; "on" gives the mode, the legacy "off"
// and "shadow" give it too and, the first time in the process, log one INFO line under the target
// "inbox.mode_legacy_mapped" that shows `stored` as written. Any other word is the unknown-variant
// error naming the normalised word and listing `on`, `off`, `shadow`. `stored` must be UTF-8.
// Any thread may call it; when several meet a legacy word at once, exactly one logs and the others
// wait for that line to be written.
Result<DurableInboxMode> durable_inbox_mode_from_word(std::string_view stored);

// The readers of the record engine's two roads: straight from JSON text at the reader's position,
// and from a parsed (or held) value. Both take only a JSON string, which goes through
// durable_inbox_mode_from_word; anything else is "invalid type: …, expected a string". On failure
// the error stays in the reader or the context. J is nlohmann::json or record::Buffered.
bool deserialize_durable_inbox_mode_text(record::TextReader& r, DurableInboxMode& out);
template <class J>
bool deserialize_durable_inbox_mode(record::ValueContext& c, const J& v, DurableInboxMode& out);

}  // namespace zelt::config

namespace zelt::record {

template <>
struct Codec<config::DurableInboxMode> {
  static bool read(TextReader& r, config::DurableInboxMode& out) {
    return config::deserialize_durable_inbox_mode_text(r, out);
  }
  template <class J>
  static bool read(ValueContext& c, const J& v, config::DurableInboxMode& out) {
    return config::deserialize_durable_inbox_mode(c, v, out);
  }
  static void write(TextWriter& w, config::DurableInboxMode) { w.string("on"); }
  template <class J>
  static void write(J& out, config::DurableInboxMode) {
    set_string(out, "on");
  }
};

}  // namespace zelt::record
