#include "ai/mcp/plugins/hex_key.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "ai/secret_guard/binary_text.hpp"

namespace zelt::mcp {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::expected<Key32, std::string> decode_hex_key_32(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  const auto bytes = secret_guard::hex_decode(text);
  if (!bytes) return std::unexpected("hex: " + bytes.error().message);
  if (bytes->size() != 32) return std::unexpected(fmt::format("期望 32 字节，实际 {}", bytes->size()));
  Key32 key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

}  // namespace zelt::mcp
