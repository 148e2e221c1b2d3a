#include "ai/config/durable_inbox_mode.hpp"

#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::config {
namespace {

// Set for good by the first legacy word of the process; call_once makes the other threads that
// meet one at the same time wait until the line is written.
std::once_flag legacy_notice_once;

void note_legacy_word(std::string_view stored) {
  std::call_once(legacy_notice_once, [stored] {
    // The reading succeeds whatever happens to the line.
    try {
      log::info("inbox.mode_legacy_mapped",
                std::string("durable_inbox_mode=").append(stored).append(" 已废弃，按 on 处理"));
    } catch (...) {
    }
  });
}

}  // namespace

Result<DurableInboxMode> durable_inbox_mode_from_word(std::string_view stored) {
  std::string word(base::trim_unicode_space(stored));
  for (char& ch : word) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  if (word == "on") return DurableInboxMode::On;
  if (word == "off" || word == "shadow") {
    note_legacy_word(stored);
    return DurableInboxMode::On;
  }
  return std::unexpected(Error(record::unknown_variant(word, kDurableInboxWords)));
}

bool deserialize_durable_inbox_mode_text(record::TextReader& r, DurableInboxMode& out) {
  std::string stored;
  if (!record::read_string(r, stored)) return false;
  auto mode = durable_inbox_mode_from_word(stored);
  if (!mode) return r.fail_here(mode.error().message);
  out = *mode;
  return true;
}

template <class J>
bool deserialize_durable_inbox_mode(record::ValueContext& c, const J& v, DurableInboxMode& out) {
  std::string stored;
  if (!record::read_string(c, v, stored)) return false;
  auto mode = durable_inbox_mode_from_word(stored);
  if (!mode) return c.fail(mode.error().message);
  out = *mode;
  return true;
}

template bool deserialize_durable_inbox_mode<nlohmann::json>(record::ValueContext&, const nlohmann::json&,
                                                             DurableInboxMode&);
template bool deserialize_durable_inbox_mode<record::Buffered>(record::ValueContext&, const record::Buffered&,
                                                               DurableInboxMode&);

}  // namespace zelt::config
