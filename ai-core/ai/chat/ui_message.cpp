#include "ai/chat/ui_message.hpp"

#include <random>

#include <fmt/format.h>

#include "base/time.hpp"

namespace zelt::chat {

std::string new_message_id() {
  thread_local std::mt19937_64 generator = [] {
    std::random_device device;
    return std::mt19937_64((static_cast<std::uint64_t>(device()) << 32) ^ device());
  }();
  const std::uint64_t millis = base::unix_time_millis() & 0xFFFFFFFFFFFFULL;
  // Version 7 in the top nibble of the third group, 12 random bits after it; the variant bits 10
  // open the fourth group, 62 random bits follow.
  const std::uint64_t high = (millis << 16) | 0x7000ULL | (generator() & 0x0FFFULL);
  const std::uint64_t low = (generator() & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
  return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", high >> 32, (high >> 16) & 0xFFFF, high & 0xFFFF,
                     low >> 48, low & 0xFFFFFFFFFFFFULL);
}

UiMessage ui_text_message(UiRole role, std::string text) {
  UiMessage m;
  m.role = role;
  m.text = std::move(text);
  return m;
}

}  // namespace zelt::chat
