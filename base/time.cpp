#include "base/time.hpp"

#include <openssl/crypto.h>
#include <openssl/opensslv.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>

#include <ctime>
#include <mutex>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/early_log.hpp"
#include "base/local_time_text.hpp"

namespace zelt::base {

WallClock system_wall_clock() {
  return [] { return std::chrono::system_clock::now(); };
}

std::uint64_t unix_time_millis_at(WallTime when) {
  auto since = when.time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::uint64_t unix_secs_at(WallTime when) {
  auto since = when.time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

std::uint64_t unix_time_millis() { return unix_time_millis_at(std::chrono::system_clock::now()); }

std::uint64_t unix_now_secs() { return unix_secs_at(std::chrono::system_clock::now()); }

std::string local_timestamp_at(WallTime when) { return local_time_text(when, "%Y-%m-%d %H:%M:%S"); }

std::string local_time_text(WallTime when, const char* format) {
  std::time_t t = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::seconds>(when));
  // to_time_t rounds toward zero; a time before the epoch with a fraction belongs to the
  // second below.
  if (when < std::chrono::system_clock::from_time_t(t)) --t;
  return local_time_text_of_unix(t, format);
}

std::string local_time_text_of_unix(std::int64_t unix_seconds, const char* format) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  ::localtime_r(&t, &local);
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, format, &local);
  return std::string(buf, n);
}

std::optional<std::string> checked_local_time_text_of_unix(std::int64_t unix_seconds, const char* format) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm probe{};
  if (::localtime_r(&t, &probe) == nullptr) return std::nullopt;
  return local_time_text_of_unix(unix_seconds, format);
}

std::string local_rfc3339_at(WallTime when) {
  const auto since = when.time_since_epoch();
  auto secs = std::chrono::floor<std::chrono::seconds>(since);
  const long long nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count();
  std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm local{};
  ::localtime_r(&t, &local);
  char stamp[32];
  const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  std::string out(stamp, n);
  if (nanos != 0) {
    if (nanos % 1'000'000 == 0)
      out += fmt::format(".{:03}", nanos / 1'000'000);
    else if (nanos % 1'000 == 0)
      out += fmt::format(".{:06}", nanos / 1'000);
    else
      out += fmt::format(".{:09}", nanos);
  }
  const long offset_minutes = local.tm_gmtoff / 60;
  const long magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  return out + fmt::format("{}{:02}:{:02}", offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

std::string now_local_timestamp() { return local_timestamp_at(std::chrono::system_clock::now()); }

namespace {

// Collects the names of the providers already active in the default library context. Providers
// activate lazily: when nobody has loaded one, OpenSSL falls back to its built-in "default"
// provider on first use, which this call triggers and which then shows up here.
std::vector<std::string> active_providers() {
  std::vector<std::string> names;
  OSSL_PROVIDER_do_all(
      nullptr,
      [](OSSL_PROVIDER* p, void* out) -> int {
        static_cast<std::vector<std::string>*>(out)->push_back(OSSL_PROVIDER_get0_name(p));
        return 1;
      },
      &names);
  return names;
}

std::string provider_description() {
  return fmt::format("OpenSSL default provider ({})", OpenSSL_version(OPENSSL_VERSION));
}

void install_crypto_provider_once() {
  // OpenSSL reads the system configuration here; a provider section in it is how the machine's
  // administrator (or another part of the process, loading providers earlier) chooses a
  // different provider set, and that choice is respected as "already installed". The set-up
  // lasts as long as the process: OpenSSL's clean-up at exit would only free memory the process
  // gives back anyway, at the cost of every run's end, and under threads that may still use it.
  // The TLS library's error texts are left to the first TLS context, which loads them (the
  // general ones come with this set-up): a run that makes no TLS connection never needs them.
  bool ok = OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
  std::vector<std::string> active = ok ? active_providers() : std::vector<std::string>{};
  bool only_default = active.size() == 1 && active.front() == "default";
  if (ok && (active.empty() || only_default)) {
    // Load it explicitly and keep it for the life of the process, so a later fallback rule or a
    // provider unload elsewhere cannot leave TLS without primitives.
    ok = OSSL_PROVIDER_try_load(nullptr, "default", 1) != nullptr;
    if (ok) return;
  }
  std::string in_place;
  for (const auto& name : active) in_place += (in_place.empty() ? "" : ", ") + name;
  push_log_ring("WARN", "tls.openssl",
                fmt::format("crypto provider 已安装或安装失败，可忽略（当前: {}）；未安装: {}",
                            in_place.empty() ? "无" : in_place, provider_description()));
}

}  // namespace

void install_crypto_provider() {
  static std::once_flag once;
  std::call_once(once, install_crypto_provider_once);
}

std::string panic_payload_text(std::exception_ptr payload) {
  if (!payload) return std::string(kUnknownPanicPayloadText);
  try {
    std::rethrow_exception(payload);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const char* text) {
    return text ? std::string(text) : std::string(kUnknownPanicPayloadText);
  } catch (const std::string& text) {
    return text;
  } catch (std::string_view text) {
    return std::string(text);
  } catch (...) {
  }
  return std::string(kUnknownPanicPayloadText);
}

}  // namespace zelt::base
