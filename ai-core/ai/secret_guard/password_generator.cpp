#include "ai/secret_guard/password_generator.hpp"

#include <crypt.h>
#include <openssl/evp.h>

#include <array>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "ai/secret_guard/argon2_library.hpp"
#include "ai/secret_guard/crypto.hpp"
#include "base/hash.hpp"
#include "base/platform/shared_library.hpp"

namespace zelt::secret_guard {
namespace {

constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kSymbols = "!@#$%^&*()-_=+[]{};:,.?";
constexpr std::string_view kAmbiguous = "01IOl";
constexpr std::string_view kEntropyFailure = "系统熵源不可用（getrandom 失败）";
constexpr int kMaxDrawBytes = 64;

// An index below `m` (1–256), unbiased: bytes at or above the largest multiple of `m` are read
// again, at most 64 bytes for one draw.
Result<std::size_t> draw_below(std::size_t m) {
  const std::size_t limit = 256 - 256 % m;
  for (int i = 0; i < kMaxDrawBytes; ++i) {
    const auto byte = random_bytes(1);
    if (!byte) break;
    const auto b = static_cast<unsigned char>((*byte)[0]);
    if (b < limit) return b % m;
  }
  return std::unexpected(Error{std::string(kEntropyFailure)});
}

std::string filtered(std::string_view chars, bool exclude_ambiguous) {
  std::string out;
  for (char c : chars)
    if (!exclude_ambiguous || kAmbiguous.find(c) == std::string_view::npos) out.push_back(c);
  return out;
}

std::string hex_of(const unsigned char* bytes, std::size_t n) {
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) fmt::format_to(std::back_inserter(out), "{:02x}", bytes[i]);
  return out;
}

std::string md5_hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_md5(), nullptr);
  return hex_of(digest.data(), size);
}

// libcrypt is opened when a password is hashed with bcrypt, not linked: only the password tool
// needs it, and every start of the program would load it.
struct CryptLibrary {
  decltype(&::crypt_gensalt_rn) gensalt_rn = nullptr;
  decltype(&::crypt_rn) rn = nullptr;
};

const Result<const CryptLibrary*>& crypt_library() {
  static const Result<const CryptLibrary*> loaded = platform::open_function_table<CryptLibrary>(
      {"libcrypt.so.1", "bcrypt", "libcrypt1", nullptr}, [](CryptLibrary& lib) {
        return std::vector<platform::SymbolSlot>{{lib.gensalt_rn, "crypt_gensalt_rn"}, {lib.rn, "crypt_rn"}};
      });
  return loaded;
}

Result<std::string> bcrypt_hash(std::string_view password, std::uint32_t cost) {
  if (password.size() > 72)
    return std::unexpected(Error{fmt::format(
        "bcrypt 只取前 72 字节：length={} 会被静默截断。请将 length 降到 ≤64，或改用 hash=argon2", password.size())});
  const auto salt = random_bytes(16);
  if (!salt) return std::unexpected(Error{"bcrypt 失败: " + salt.error().message});
  const auto& library = crypt_library();
  if (!library) return std::unexpected(library.error());
  const CryptLibrary& libcrypt = **library;
  std::array<char, CRYPT_GENSALT_OUTPUT_SIZE> setting{};
  if (!libcrypt.gensalt_rn("$2b$", cost, salt->data(), static_cast<int>(salt->size()), setting.data(),
                           static_cast<int>(setting.size())))
    return std::unexpected(Error{"bcrypt 失败: 无法生成盐"});
  crypt_data data{};
  const std::string phrase(password);
  const char* hashed = libcrypt.rn(phrase.c_str(), setting.data(), &data, sizeof data);
  if (!hashed || hashed[0] == '*') return std::unexpected(Error{"bcrypt 失败: 哈希计算失败"});
  return std::string(hashed);
}

Result<std::string> argon2_hash(std::string_view password, const PasswordHashParams& p) {
  const auto invalid = [](std::string_view reason) {
    return std::unexpected(Error{fmt::format("argon2 参数无效: {}", reason)});
  };
  // Argon2 itself accepts up to 4 TiB and four billion passes; either would take the agent down.
  if (p.argon2_memory_kib > kArgon2MaxMemoryKib) return invalid("Memory cost is too large");
  if (p.argon2_iterations > kArgon2MaxIterations) return invalid("Time cost is too large");
  constexpr std::size_t kHashLen = 32;
  constexpr std::size_t kSaltLen = 16;
  const auto& library = argon2_library();
  if (!library) return std::unexpected(library.error());
  const Argon2Library& argon2 = **library;
  const auto salt = random_bytes(kSaltLen);
  if (!salt) return std::unexpected(Error{"argon2 失败: " + salt.error().message});
  const std::size_t encoded_len =
      argon2.encodedlen(p.argon2_iterations, p.argon2_memory_kib, p.argon2_parallelism, kSaltLen, kHashLen, Argon2_id);
  std::string encoded(encoded_len, '\0');
  const int rc = argon2.id_hash_encoded(p.argon2_iterations, p.argon2_memory_kib, p.argon2_parallelism, password.data(),
                                       password.size(), salt->data(), salt->size(), kHashLen, encoded.data(),
                                       encoded.size());
  switch (rc) {
    case ARGON2_OK:
      encoded.resize(encoded.find('\0'));
      return encoded;
    case ARGON2_MEMORY_TOO_LITTLE:
    case ARGON2_MEMORY_TOO_MUCH:
    case ARGON2_TIME_TOO_SMALL:
    case ARGON2_TIME_TOO_LARGE:
    case ARGON2_LANES_TOO_FEW:
    case ARGON2_LANES_TOO_MANY:
    case ARGON2_THREADS_TOO_FEW:
    case ARGON2_THREADS_TOO_MANY:
      return invalid(argon2.error_message(rc));
    default:
      return std::unexpected(Error{fmt::format("argon2 失败: {}", argon2.error_message(rc))});
  }
}

}  // namespace

Result<void> validate_password_settings(const PasswordSettings& s) {
  if (s.length < 8 || s.length > 256)
    return std::unexpected(Error{fmt::format("length 须在 8–256 之间，收到 {}", s.length)});
  if (!s.uppercase && !s.lowercase && !s.digits && !s.symbols)
    return std::unexpected(Error{"至少启用一类字符（大写/小写/数字/符号）"});
  return {};
}

Result<std::string> make_password(const PasswordSettings& s) {
  ZELT_TRY(validate_password_settings(s));
  std::vector<std::string> classes;
  if (s.lowercase) classes.push_back(filtered(kLower, s.exclude_ambiguous));
  if (s.uppercase) classes.push_back(filtered(kUpper, s.exclude_ambiguous));
  if (s.digits) classes.push_back(filtered(kDigits, s.exclude_ambiguous));
  if (s.symbols) classes.push_back(filtered(kSymbols, s.exclude_ambiguous));
  std::string pool;
  for (const auto& c : classes) pool += c;

  std::string out;
  out.reserve(s.length);
  for (const auto& c : classes) out.push_back(c[ZELT_TRY(draw_below(c.size()))]);
  while (out.size() < s.length) out.push_back(pool[ZELT_TRY(draw_below(pool.size()))]);
  for (std::size_t i = out.size() - 1; i > 0; --i) std::swap(out[i], out[ZELT_TRY(draw_below(i + 1))]);
  return out;
}

Result<std::string> hash_password(std::string_view password, std::string_view name, const PasswordHashParams& params) {
  if (name == "md5") return md5_hex(password);
  if (name == "sha256") return base::sha256_hex_full(password);
  if (name == "bcrypt") return bcrypt_hash(password, params.cost);
  if (name == "argon2") return argon2_hash(password, params);
  return std::unexpected(Error{fmt::format("未知 hash 算法 `{}`（支持 none/md5/sha256/bcrypt/argon2）", name)});
}

}  // namespace zelt::secret_guard
