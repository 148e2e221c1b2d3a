// Wall-clock time in the forms the system stores and prints, the one-time TLS crypto set-up, and
// the text of a caught failure for log lines. All functions are thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace zelt::base {

using WallTime = std::chrono::system_clock::time_point;

// A source of the current wall-clock time. Components that print or store time take one of these
// so tests can set the clock; `system_wall_clock` reads the real one.
using WallClock = std::function<WallTime()>;
WallClock system_wall_clock();

// Milliseconds since the Unix epoch (fraction dropped); 0 for a time before the epoch.
std::uint64_t unix_time_millis();
std::uint64_t unix_time_millis_at(WallTime when);

// Whole seconds since the Unix epoch; 0 for a time before the epoch.
std::uint64_t unix_now_secs();
std::uint64_t unix_secs_at(WallTime when);

// The local time as "%Y-%m-%d %H:%M:%S", without a time-zone suffix (the log line's form).
std::string now_local_timestamp();
std::string local_timestamp_at(WallTime when);

// The local time of `when` in RFC 3339 form with its UTC offset, for records read by people and
// programs alike: "2026-03-01T14:05:09.123+08:00". The fraction has 0, 3, 6 or 9 digits, as few
// as hold it exactly; the offset is "+00:00" in UTC.
std::string local_rfc3339_at(WallTime when);

// The local time of `when` in a strftime `format` (at most 63 bytes of result).
std::string local_time_text(WallTime when, const char* format);

// Sets up the TLS cryptography (OpenSSL's library and its default provider) once per process;
// later and concurrent calls return when the first is done. When the process already runs on a
// provider set that another part loaded, that set stays and one WARN entry goes to the early log.
void install_crypto_provider();

// The text of a caught failure: the message of a std::exception, or the thrown text of a
// const char* / std::string / std::string_view; otherwise (and for an empty pointer) the fixed
// text "未知 panic（payload 不是字符串）".
std::string panic_payload_text(std::exception_ptr payload);

inline constexpr std::string_view kUnknownPanicPayloadText = "未知 panic（payload 不是字符串）";

}  // namespace zelt::base
