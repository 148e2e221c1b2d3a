#include "agent/core/update/verified_download.hpp"

#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/core/update/update_test_support.hpp"
#include "base/hash.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::core {
namespace {

namespace fs = std::filesystem;
using http::testing::Chunk;
using http::testing::Framing;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;

class VerifiedDownload : public testing::UpdateTest {
 protected:
  ScriptedHttpServer server;
  fs::path folder = data_.path() / "dl";
  fs::path target = folder / "patch-1-2.bin";
};

TEST(PartFile, ReplacesTheExtensionOfTheLastComponent) {
  const struct {
    const char* destination;
    const char* part;
  } cases[] = {{"a/full-package.zip", "a/full-package.part"},
               {"a/patch-1.0.1-1.0.2.bin", "a/patch-1.0.1-1.0.2.part"},
               {"a/payload", "a/payload.part"},
               {"a/.hidden", "a/.hidden.part"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destination);
    EXPECT_EQ(part_file_path(c.destination), fs::path(c.part));
  }
}

TEST_F(VerifiedDownload, MatchesADigestWrittenInCapitalsWithBlanks) {
  const std::string body = "package bytes";
  std::string digest = base::sha256_hex_full(body);
  for (auto& c : digest) c = static_cast<char>(std::toupper(c));
  server.push(ScriptedResponse::text(200, body, "application/octet-stream"));
  ASSERT_TRUE(download_verified(server.url("/p"), target, "  " + digest + "\t"));
  EXPECT_EQ(testing::read_file_text(target), body);
  EXPECT_FALSE(fs::exists(part_file_path(target)));
}

TEST_F(VerifiedDownload, ABlankDigestFailsBeforeAnyRequestOrFolder) {
  for (const char* digest : {"", "  \t"}) {
    SCOPED_TRACE(digest);
    const auto r = download_verified(server.url("/p"), target, digest);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "清单解析失败: 清单缺少 sha256");
  }
  EXPECT_EQ(server.connection_count(), 0u);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(check_sha256_digest("x", " ").error().text(), "清单解析失败: 清单缺少 sha256");
}

TEST_F(VerifiedDownload, AnErrorStatusLeavesNoPartFile) {
  server.push(ScriptedResponse::text(404, "not here"));
  const auto r = download_verified(server.url("/p"), target, base::sha256_hex_full("x"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, UpdateError::Kind::Network);
  EXPECT_THAT(r.error().text(), ::testing::HasSubstr("404"));
  EXPECT_FALSE(fs::exists(part_file_path(target)));
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(VerifiedDownload, AMismatchKeepsTheEarlierFileAndDeletesThePart) {
  testing::write_file_text(target, "earlier");
  server.push(ScriptedResponse::text(200, "tampered"));
  const std::string expected = base::sha256_hex_full("genuine");
  const auto r = download_verified(server.url("/p"), target, expected);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "清单解析失败: SHA256 不匹配：期望 " + expected + "，实际 " +
                                  base::sha256_hex_full("tampered"));
  EXPECT_EQ(testing::read_file_text(target), "earlier");
  EXPECT_FALSE(fs::exists(part_file_path(target)));
  EXPECT_EQ(check_sha256_digest("tampered", expected).error(), r.error());
}

TEST_F(VerifiedDownload, ALeftOverPartFileIsReplaced) {
  testing::write_file_text(part_file_path(target), "half of an older download");
  server.push(ScriptedResponse::text(200, ""));
  ASSERT_TRUE(download_verified(server.url("/p"), target, base::sha256_hex_full("")));
  EXPECT_EQ(testing::read_file_text(target), "");
  EXPECT_FALSE(fs::exists(part_file_path(target)));
}

TEST_F(VerifiedDownload, ReportsProgressWithAndWithoutADeclaredLength) {
  using Report = std::pair<std::uint64_t, std::optional<std::uint64_t>>;
  const std::string hundred(100, 'p');
  const auto run = [&](ScriptedResponse response, const std::string& body) {
    server.push(std::move(response));
    std::vector<Report> reports;
    const auto path = download_full_package(FullPackage{server.url("/full"), base::sha256_hex_full(body), 0}, folder,
                                            [&](std::uint64_t n, std::optional<std::uint64_t> total) {
                                              reports.emplace_back(n, total);
                                            });
    EXPECT_TRUE(path);
    if (path) {
      EXPECT_EQ(*path, folder / "full-package.zip");
      EXPECT_EQ(testing::read_file_text(*path), body);
    }
    return reports;
  };

  const auto declared = run(ScriptedResponse::text(200, hundred), hundred);
  ASSERT_GE(declared.size(), 2u);
  EXPECT_EQ(declared.front(), Report(0, 100));
  EXPECT_EQ(declared.back(), Report(100, 100));

  ScriptedResponse chunked;
  chunked.framing = Framing::Chunked;
  chunked.body = {Chunk{"abc"}, http::testing::Pause{std::chrono::milliseconds(20)}, Chunk{"defg"}};
  const auto undeclared = run(chunked, "abcdefg");
  ASSERT_GE(undeclared.size(), 2u);
  EXPECT_EQ(undeclared.front(), Report(0, std::nullopt));
  EXPECT_EQ(undeclared.back(), Report(7, std::nullopt));
  for (std::size_t i = 1; i < undeclared.size(); ++i) EXPECT_GT(undeclared[i].first, undeclared[i - 1].first);
}

}  // namespace
}  // namespace zelt::core
