#include "base/uuid.hpp"

#include <set>

#include <gtest/gtest.h>

namespace zelt::base {
namespace {

bool is_lower_hex_uuid(const std::string& id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (id[i] == '-')) return false;
    if (!dash && !((id[i] >= '0' && id[i] <= '9') || (id[i] >= 'a' && id[i] <= 'f'))) return false;
  }
  return true;
}

TEST(UuidTest, VersionFourAndSevenCarryTheirVersionAndVariant) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string v4 = uuid_v4();
    ASSERT_TRUE(is_lower_hex_uuid(v4)) << v4;
    EXPECT_EQ(v4[14], '4');
    EXPECT_NE(std::string("89ab").find(v4[19]), std::string::npos);
    seen.insert(v4);
  }
  EXPECT_EQ(seen.size(), 100u);
  const std::string v7 = uuid_v7_at(0x0123456789abULL);
  ASSERT_TRUE(is_lower_hex_uuid(v7));
  EXPECT_EQ(v7.substr(0, 13), "01234567-89ab");
  EXPECT_EQ(v7[14], '7');
}

TEST(UuidTest, VersionSevenIdsOfLaterTimesSortLater) {
  EXPECT_LT(uuid_v7_at(1000), uuid_v7_at(1001));
  EXPECT_LT(uuid_v7_at(999999), uuid_v7_at(1000000));
}

}  // namespace
}  // namespace zelt::base
