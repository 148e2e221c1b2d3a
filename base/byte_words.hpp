// Looking at text eight bytes at a time: the word loads and byte tests with which the text
// scanners (the UTF-8 check, the JSON string writer, the token estimate) skip runs of plain bytes
// instead of testing each byte on its own. Pure; any thread.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zelt::base {

// The bytes a word holds.
inline constexpr std::size_t kWordBytes = sizeof(std::uint64_t);

// The eight bytes at `p` (no alignment needed) as one word whose lowest byte is `p[0]`, on every
// byte order.
inline std::uint64_t load_word(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
  return word;
}

// The four bytes at `p` the same way, `p[0]` lowest.
inline std::uint32_t load_quarter_word(const char* p) {
  std::uint32_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
  return word;
}

// The byte marks of the tests below: the high bit of each byte of a word.
inline constexpr std::uint64_t kByteHighBits = 0x8080808080808080ULL;

// Marks the bytes of `word` at or above 0x80 (exact).
inline std::uint64_t bytes_not_ascii(std::uint64_t word) { return word & kByteHighBits; }

// Marks bytes of `word` below `limit` (at most 0x80). The lowest mark is exact, so the first byte
// below the limit is found; a mark above it may be false (a borrow out of the first one).
inline std::uint64_t bytes_below(std::uint64_t word, unsigned char limit) {
  return (word - 0x0101010101010101ULL * limit) & ~word & kByteHighBits;
}

// Marks bytes of `word` equal to `byte`, with the lowest mark exact as in bytes_below.
inline std::uint64_t bytes_equal(std::uint64_t word, unsigned char byte) {
  return bytes_below(word ^ (0x0101010101010101ULL * byte), 1);
}

// The index (0..7) of the lowest marked byte of a non-zero `marks`.
inline std::size_t first_marked_byte(std::uint64_t marks) {
  return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
}

}  // namespace zelt::base
