#include "agent/core/update/incremental.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/core/update/install_layout.hpp"
#include "agent/core/update/update_test_support.hpp"
#include "base/hash.hpp"

namespace zelt::core {
namespace {

namespace fs = std::filesystem;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Old and new packages and the zstd frame that Debian's zstd makes from them with --patch-from.
class IncrementalPatchTest : public testing::UpdateTest {
 protected:
  void SetUp() override {
    for (int i = 0; i < 2000; ++i) old_bytes += "line " + std::to_string(i) + " of the old package\n";
    new_bytes = old_bytes;
    new_bytes.replace(5000, 20, "a changed stretch of the new package");
    new_bytes += "and a new tail\n";
    testing::write_file_text(old_path, old_bytes);
    testing::write_file_text(dir / "new.tar", new_bytes);
    const std::string command = "zstd -q -f --patch-from=" + old_path.string() + " " + (dir / "new.tar").string() +
                                " -o " + (dir / "frame.zst").string();
    ASSERT_EQ(std::system(command.c_str()), 0) << "zstd (Debian package zstd) must be installed";
    frame = testing::read_file_text(dir / "frame.zst");
  }

  std::string header(std::string_view digest, std::string_view size) {
    return "PZPATCH1\n" + std::string(digest) + "\n" + std::string(size) + "\n";
  }
  std::string good_header() { return header(base::sha256_hex_full(new_bytes), std::to_string(new_bytes.size())); }

  Result<void> apply(std::string_view patch, const fs::path& baseline) {
    testing::write_file_text(patch_path, patch);
    return apply_incremental_patch(patch_path, baseline, out_path);
  }
  Result<void> apply(std::string_view patch) { return apply(patch, old_path); }

  fs::path dir = data_.path() / "work";
  fs::path old_path = dir / "old.tar";
  fs::path patch_path = dir / "patch.bin";
  fs::path out_path = dir / "out.tar";
  std::string old_bytes, new_bytes, frame;
};

TEST_F(IncrementalPatchTest, APatchMadeByZstdPatchFromApplies) {
  ASSERT_TRUE(apply(good_header() + frame)) << apply(good_header() + frame).error().message;
  EXPECT_EQ(testing::read_file_text(out_path), new_bytes);

  // Upper-case digits, a carriage return and blanks in the header lines; bytes after the frame.
  std::string digest = base::sha256_hex_full(new_bytes);
  for (auto& c : digest) c = static_cast<char>(std::toupper(c));
  fs::remove(out_path);
  const auto r = apply(header(" " + digest + "\r", "+" + std::to_string(new_bytes.size()) + " \r") + frame + "trailing");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(testing::read_file_text(out_path), new_bytes);
}

TEST_F(IncrementalPatchTest, RefusesBrokenHeadersAndData) {
  const std::string digest = base::sha256_hex_full(new_bytes);
  const std::string size = std::to_string(new_bytes.size());
  const struct {
    const char* name;
    std::string patch;
    std::string error;
  } cases[] = {
      {"magic only", "PZPATCH1\n", "补丁头缺少 SHA-256 行"},
      {"short", "PZPA", "补丁头无效（缺 PZPATCH1）"},
      {"lower-case magic", "pzpatch1\n" + digest + "\n" + size + "\n" + frame, "补丁头无效（缺 PZPATCH1）"},
      {"no line feed after the digest", "PZPATCH1\n" + digest, "补丁头缺少 SHA-256 行"},
      {"63 digits without a size line", "PZPATCH1\n" + digest.substr(1) + "\n", "补丁头 SHA-256 非法"},
      {"non-hex letter", "PZPATCH1\n" + digest.substr(1) + "g\n" + size + "\n", "补丁头 SHA-256 非法"},
      {"nothing after the digest", "PZPATCH1\n" + digest + "\n", "补丁头缺少大小行"},
      {"no line feed after the size", "PZPATCH1\n" + digest + "\n" + size, "补丁头缺少大小行"},
      {"minus", header(digest, "-1") + frame, "补丁头大小非法: invalid digit found in string"},
      {"letters", header(digest, "ten") + frame, "补丁头大小非法: invalid digit found in string"},
      {"empty size", header(digest, " ") + frame, "补丁头大小非法: cannot parse integer from empty string"},
      {"too large", header(digest, "99999999999999999999") + frame,
       "补丁头大小非法: number too large to fit in target type"},
      {"fewer than declared", header(digest, std::to_string(new_bytes.size() + 1)) + frame,
       "补丁解码大小不符: " + size + " != " + std::to_string(new_bytes.size() + 1)},
      {"more than declared", header(digest, "10") + frame, "补丁解码超过声明大小 10"},
      {"wrong digest", header(std::string(64, 'a'), size) + frame,
       "补丁目标 SHA-256 不符: " + digest + " != " + std::string(64, 'a')},
      {"invalid utf-8 digest line", "PZPATCH1\n\xff\n" + size + "\n", "invalid utf-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = apply(c.patch);
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error().message, StartsWith(c.error));
    EXPECT_FALSE(fs::exists(out_path));
  }
}

TEST_F(IncrementalPatchTest, DataCutShortOrAnotherBaselineFailsWithoutOutput) {
  const auto cut = apply(good_header() + frame.substr(0, frame.size() / 2));
  ASSERT_FALSE(cut);
  EXPECT_THAT(cut.error().message, AnyOf(StartsWith("补丁数据被截断"), StartsWith("zstd decode: ")));

  testing::write_file_text(dir / "other.tar", std::string(old_bytes.size(), 'x'));
  const auto other = apply(good_header() + frame, dir / "other.tar");
  ASSERT_FALSE(other);
  EXPECT_THAT(other.error().message, AnyOf(StartsWith("zstd decode: "), StartsWith("补丁目标 SHA-256 不符")));
  EXPECT_FALSE(fs::exists(out_path));

  // An existing output file stays as it was.
  testing::write_file_text(out_path, "kept");
  EXPECT_FALSE(apply(header(std::string(64, 'a'), "5") + frame));
  EXPECT_EQ(testing::read_file_text(out_path), "kept");
}

TEST_F(IncrementalPatchTest, AHugeDeclaredSizeFailsBeforeAnythingIsReserved) {
  const auto r = apply(header(base::sha256_hex_full(new_bytes), "9223372036854775808") + frame);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().message, HasSubstr("9223372036854775808"));
  EXPECT_FALSE(fs::exists(out_path));
}

TEST_F(IncrementalPatchTest, TheBaselineIsTheCachedPackageFileOfTheVersion) {
  EXPECT_EQ(incremental_baseline_path("1.0.20").error().message, "incremental baseline tar is macOS-only for now");
  fs::create_directories(update_state_dir() / "packages" / "1.0.19.tar");
  EXPECT_FALSE(incremental_baseline_path("1.0.19"));
  testing::write_file_text(update_state_dir() / "packages" / "1.0.20.tar", old_bytes);
  EXPECT_EQ(incremental_baseline_path("1.0.20"), update_state_dir() / "packages" / "1.0.20.tar");
}

}  // namespace
}  // namespace zelt::core
