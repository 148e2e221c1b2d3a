// The local master key file, `master_key` in the data directory's "ai" folder: the 32 key bytes
// as standard base64 (44 characters, no line break when this program writes it). Its reader and
// the text of a failed write, shared by the key chain's loader and every other reader of the
// file. No key byte ever reaches an error text.
#pragma once

#include <filesystem>

#include "ai/secret_guard/crypto.hpp"
#include "base/error.hpp"

namespace zelt::secret_guard {

// Reads the key from the file at `path`, once, without a lock and without creating it. White
// space around the text is ignored, inside it is not; the base64 must be canonical. Fails with
// "读取本机主密钥失败（{path}）: {error}" (missing, unreadable, not UTF-8),
// "本机主密钥格式损坏（{path}）: {error}" (the decoder's text) or
// "本机主密钥长度错误（{path}，期望 32，实际 {n}）". Any thread.
Result<SymmetricKey> read_local_master_key(const std::filesystem::path& path);

// "写入本机主密钥失败（{path}）: {error}", the loader's error when writing a new key failed.
Error local_master_key_write_error(const std::filesystem::path& path, Error io_error);

}  // namespace zelt::secret_guard
