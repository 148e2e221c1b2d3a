#include "base/time.hpp"

#include <openssl/provider.h>
#include <openssl/ssl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "base/testing/early_log_capture.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::base {
namespace {
using namespace std::chrono_literals;
using zelt::testing::EarlyLogCapture;
using zelt::testing::ScopedEnv;

TEST(TimeTest, UnixTimeDropsFractionsAndClampsBeforeTheEpoch) {
  const WallTime epoch{};
  const struct {
    const char* name;
    WallTime when;
    std::uint64_t millis, secs;
  } cases[] = {
      {"epoch", epoch, 0, 0},
      {"1.999 s", epoch + 1999ms, 1999, 1},
      {"sub-millisecond dropped", epoch + 1s + 999999us, 1999, 1},
      {"before the epoch", epoch - 1ms, 0, 0},
      {"long before the epoch", epoch - 24h * 365 * 30, 0, 0},
      {"2024-02-29 13:05:09.250 UTC", epoch + 1709211909s + 250ms, 1709211909250, 1709211909},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unix_time_millis_at(c.when), c.millis);
    EXPECT_EQ(unix_secs_at(c.when), c.secs);
  }
}

TEST(TimeTest, ClockReadingsAgreeWithTheSystemClock) {
  std::uint64_t before = unix_time_millis_at(system_wall_clock()());
  std::uint64_t millis = unix_time_millis();
  std::uint64_t secs = unix_now_secs();
  EXPECT_GE(millis, before);
  EXPECT_LE(millis / 1000, secs);
  EXPECT_GT(secs, 1700000000u);
}

TEST(TimeTest, LocalTimestampUsesTheLogLineForm) {
  ScopedEnv tz("TZ", "UTC");
  ::tzset();
  const WallTime epoch{};
  EXPECT_EQ(local_timestamp_at(epoch + 1709211909s + 999ms), "2024-02-29 13:05:09");
  EXPECT_EQ(local_timestamp_at(epoch - 500ms), "1969-12-31 23:59:59");
  {
    ScopedEnv shanghai("TZ", "Asia/Shanghai");
    ::tzset();
    EXPECT_EQ(local_timestamp_at(epoch + 1709211909s), "2024-02-29 21:05:09");
  }
  ::tzset();
  EXPECT_TRUE(std::regex_match(now_local_timestamp(),
                               std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
}

TEST(TimeTest, Rfc3339CarriesTheOffsetAndTheShortestExactFraction) {
  const WallTime epoch{};
  const WallTime base_time = epoch + 1772345109s;  // 2026-03-01 06:05:09 UTC
  const struct {
    const char* zone;
    std::chrono::nanoseconds fraction;
    const char* text;
  } cases[] = {
      {"UTC", 0ns, "2026-03-01T06:05:09+00:00"},
      {"Asia/Shanghai", 123ms, "2026-03-01T14:05:09.123+08:00"},
      {"Asia/Shanghai", 123400us, "2026-03-01T14:05:09.123400+08:00"},
      {"America/St_Johns", 5ns, "2026-03-01T02:35:09.000000005-03:30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    ScopedEnv tz("TZ", c.zone);
    ::tzset();
    EXPECT_EQ(local_rfc3339_at(base_time + c.fraction), c.text);
  }
  ::tzset();
}

std::exception_ptr thrown(auto value) {
  try {
    throw value;
  } catch (...) {
    return std::current_exception();
  }
}

TEST(PanicPayloadTextTest, TextPayloadsAreCopiedOthersGetTheFixedText) {
  const struct {
    const char* name;
    std::exception_ptr payload;
    std::string text;
  } cases[] = {
      {"runtime_error", thrown(std::runtime_error("任务失败: boom")), "任务失败: boom"},
      {"borrowed text", thrown("static text"), "static text"},
      {"owned text", thrown(std::string("owned")), "owned"},
      {"string_view", thrown(std::string_view("view")), "view"},
      {"number", thrown(42), std::string(kUnknownPanicPayloadText)},
      {"empty pointer", std::exception_ptr(), std::string(kUnknownPanicPayloadText)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(panic_payload_text(c.payload), c.text);
  }
  EXPECT_EQ(kUnknownPanicPayloadText.size(), 41u);
}

TEST(CryptoProviderTest, RepeatedAndConcurrentCallsInstallOnceWithoutWarnings) {
  EarlyLogCapture::instance().clear();
  {
    std::vector<std::jthread> callers;
    for (int i = 0; i < 8; ++i) callers.emplace_back([] { install_crypto_provider(); });
  }
  install_crypto_provider();
  EXPECT_TRUE(EarlyLogCapture::instance().entries().empty());
  EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "default"), 1);
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  ASSERT_NE(ctx, nullptr);
  SSL_CTX_free(ctx);
}

// The once-only flag cannot be reset, so the case runs in a fresh copy of this test binary, where
// another part loads its own provider set first: that set stays and exactly one WARN is logged.
constexpr const char* kChildVariable = "ZELT_TEST_CRYPTO_PROVIDER_CHILD";

TEST(CryptoProviderChild, PreloadedProviderSet) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "runs only as a child process";
  EarlyLogCapture::instance().clear();
  ASSERT_NE(OSSL_PROVIDER_load(nullptr, "base"), nullptr);
  install_crypto_provider();
  install_crypto_provider();
  auto log = EarlyLogCapture::instance().entries();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].level, "WARN");
  EXPECT_EQ(log[0].target, "tls.openssl");
  EXPECT_NE(log[0].message.find("OpenSSL default provider"), std::string::npos) << log[0].message;
  EXPECT_NE(log[0].message.find("base"), std::string::npos) << log[0].message;
  EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "default"), 0);
}

TEST(CryptoProviderTest, ProviderSetAlreadyInPlaceStaysAndIsReportedOnce) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv(kChildVariable, "1", 1);
    const char* argv[] = {"zelt_base_tests", "--gtest_filter=CryptoProviderChild.*",
                          "--gtest_brief=1", nullptr};
    ::execv("/proc/self/exe", const_cast<char**>(argv));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace zelt::base
