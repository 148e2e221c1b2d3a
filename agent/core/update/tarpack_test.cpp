#include "agent/core/update/tarpack.hpp"

#include <cstring>

#include <gtest/gtest.h>

#include "agent/core/update/update_test_support.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::core {
namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string name{};
  std::string data{};
  char flag = '0';
  std::string prefix{};
  std::string magic = std::string("ustar\0" "00", 8);
  std::string size_field{};  // the octal size when empty
};

std::string header_of(const Entry& e) {
  std::string h(512, '\0');
  std::memcpy(h.data(), e.name.data(), std::min<std::size_t>(e.name.size(), 100));
  std::memcpy(h.data() + 100, "0000644", 7);
  const std::string size = e.size_field.empty() ? fmt::format("{:011o}", e.data.size()) : e.size_field;
  std::memcpy(h.data() + 124, size.data(), std::min<std::size_t>(size.size(), 12));
  h[156] = e.flag;
  std::memcpy(h.data() + 257, e.magic.data(), std::min<std::size_t>(e.magic.size(), 8));
  std::memcpy(h.data() + 345, e.prefix.data(), std::min<std::size_t>(e.prefix.size(), 155));
  return h;
}

std::string pack(const std::vector<Entry>& entries, bool end_block = true) {
  std::string out;
  for (const auto& e : entries) {
    out += header_of(e);
    out += e.data;
    out.append((512 - e.data.size() % 512) % 512, '\0');
  }
  if (end_block) out.append(512, '\0');
  return out;
}

class UstarPack : public ::testing::Test {
 protected:
  zelt::testing::ScopedTempDir dir;
  fs::path out = dir / "out";
  std::size_t entries_in_out() {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(out, ec); !ec && it != fs::recursive_directory_iterator(); ++it) ++n;
    return n;
  }
};

TEST_F(UstarPack, UnpacksFilesFoldersAndBothMagicForms) {
  const std::string hundred(100, 'n');
  const auto r = read_ustar_pack(
      pack({{.name = "bin/", .flag = '5'},
            {.name = "bin/zelt-agent", .data = "program"},
            {.name = "./a/./b", .data = "b", .flag = '\0'},
            {.name = "gnu.txt", .data = "old form", .magic = std::string("ustar  \0", 8)},
            {.name = hundred, .data = "long"},
            {.name = "leaf.txt", .data = "joined", .prefix = "deep/er"},
            {.name = "bin", .flag = '5'}}),
      out);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(testing::read_file_text(out / "bin" / "zelt-agent"), "program");
  EXPECT_EQ(testing::read_file_text(out / "a" / "b"), "b");
  EXPECT_EQ(testing::read_file_text(out / "gnu.txt"), "old form");
  EXPECT_EQ(testing::read_file_text(out / hundred), "long");
  EXPECT_EQ(testing::read_file_text(out / "deep" / "er" / "leaf.txt"), "joined");
}

TEST_F(UstarPack, ShortOrEmptyArchivesUnpackNothing) {
  EXPECT_TRUE(read_ustar_pack("", out));
  EXPECT_TRUE(read_ustar_pack(std::string(511, 'x'), out));
  EXPECT_TRUE(read_ustar_pack(pack({{.name = "only", .data = "1"}}, false), out));
  EXPECT_EQ(testing::read_file_text(out / "only"), "1");
  // What follows a zero block is not read.
  EXPECT_TRUE(read_ustar_pack(std::string(512, '\0') + std::string(512, 'x'), out));
}

TEST_F(UstarPack, RefusesEntriesThatCouldLeaveTheFolder) {
  const struct {
    std::string name;
    std::string error;
  } cases[] = {
      {"../x", "拒绝越界路径条目: ../x"},
      {"a/../../x", "拒绝越界路径条目: a/../../x"},
      {"/etc/x", "拒绝越界路径条目: /etc/x"},
      {"D:x", "拒绝越界路径条目: D:x"},
      {"D:\\x", "拒绝绝对路径条目: D:\\x"},
      {"\\\\server\\share\\x", "拒绝绝对路径条目: \\\\server\\share\\x"},
      {"a\\..\\..\\x", "拒绝越界路径条目: a\\..\\..\\x"},
      {"\\x", "拒绝越界路径条目: \\x"},
      {"./", "空路径条目"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = read_ustar_pack(pack({{.name = c.name, .data = "evil"}}), out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.error);
  }
  EXPECT_EQ(entries_in_out(), 0u);
  EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST_F(UstarPack, RefusesBrokenHeadersAndOtherEntryTypes) {
  const struct {
    const char* name;
    Entry entry;
    std::string error;
  } cases[] = {
      {"magic", {.name = "f", .data = "1", .magic = "notus"}, "不是 USTAR 包（或已损坏）"},
      {"hard link", {.name = "f", .flag = '1'}, "不支持的 tar 条目类型: 49"},
      {"symlink", {.name = "d/link", .flag = '2'}, "当前平台不支持符号链接解包"},
      {"digit 9", {.name = "f", .data = "1", .size_field = "9"}, "tar 八进制字段无效: \"9\": invalid digit found in string"},
      {"sign only", {.name = "f", .size_field = "+"}, "tar 八进制字段无效: \"+\": invalid digit found in string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = read_ustar_pack(pack({c.entry}), out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.error);
  }
  EXPECT_TRUE(fs::is_directory(out / "d"));  // a symbolic entry's parent is made before it fails
}

TEST_F(UstarPack, TruncatedDataCreatesNoFile) {
  std::string archive = header_of({.name = "big", .size_field = fmt::format("{:011o}", 4096)}) + std::string(100, 'd');
  const auto r = read_ustar_pack(archive, out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "tar 数据被截断");
  EXPECT_FALSE(fs::exists(out / "big"));
}

TEST(TarOctal, ReadsTheFieldText) {
  EXPECT_EQ(parse_tar_octal(std::string("      \0", 7)), 0u);
  EXPECT_EQ(parse_tar_octal(std::string(" 0000644\0junk", 13)), 0644u);
  EXPECT_EQ(parse_tar_octal("+17"), 15u);
  EXPECT_EQ(parse_tar_octal("-1").error().message, "tar 八进制字段无效: \"-1\": invalid digit found in string");
  EXPECT_EQ(parse_tar_octal("7777777777777777777777").error().message,
            "tar 八进制字段无效: \"7777777777777777777777\": number too large to fit in target type");
}

}  // namespace
}  // namespace zelt::core
