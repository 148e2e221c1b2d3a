#include "base/hash.hpp"

#include <gtest/gtest.h>

namespace zelt::base {
namespace {

TEST(HashTest, ShortHashIsTheFirstEightHexDigitsOfSha256) {
  const struct {
    std::string bytes;
    const char* full;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string("\0\xff", 2), "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.full);
    EXPECT_EQ(sha256_hex_full(c.bytes), c.full);
    EXPECT_EQ(sha256_hex(c.bytes), std::string(c.full).substr(0, 8));
  }
  EXPECT_EQ(sha256_hex(std::string(1 << 20, 'x')).size(), 8u);
}

}  // namespace
}  // namespace zelt::base
