#include "ai/secret_guard/local_master_key.hpp"

#include "ai/secret_guard/binary_text.hpp"
#include "base/file_bytes.hpp"
#include "base/utf8.hpp"

namespace zelt::secret_guard {

Result<SymmetricKey> read_local_master_key(const std::filesystem::path& path) {
  auto bytes = base::read_file_bytes(path);
  if (bytes && !*bytes) bytes = std::unexpected(Error("No such file or directory"));
  // Bytes that are not UTF-8 fail as a text read would, before any decoding.
  if (bytes && !base::is_valid_utf8(**bytes)) bytes = std::unexpected(Error("stream did not contain valid UTF-8"));
  if (!bytes)
    return std::unexpected(Error::format("读取本机主密钥失败（{}）: {}", path.string(), bytes.error().message));
  auto decoded = base64_decode(base::trim_unicode_space(**bytes));
  if (!decoded)
    return std::unexpected(Error::format("本机主密钥格式损坏（{}）: {}", path.string(), decoded.error().message));
  if (decoded->size() != kKeyBytes)
    return std::unexpected(Error::format("本机主密钥长度错误（{}，期望 32，实际 {}）", path.string(), decoded->size()));
  return SymmetricKey::from_bytes(*decoded);
}

Error local_master_key_write_error(const std::filesystem::path& path, Error io_error) {
  return Error::format("写入本机主密钥失败（{}）: {}", path.string(), io_error.message);
}

}  // namespace zelt::secret_guard
