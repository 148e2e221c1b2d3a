// Test helpers of the update code: a fresh data directory per test and an Ed25519 release key
// made for the test, with which manifests are signed. Header-only; tests only.
#pragma once

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "agent/core/update/manifest_signature.hpp"
#include "ai/secret_guard/binary_text.hpp"
#include "base/testing/ed25519_key.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::core::testing {

// The whole content of `path` (empty when it cannot be read), and a file written whole with its
// folder made first: the shared test helpers under the names these tests use.
inline std::string read_file_text(const std::filesystem::path& path) { return zelt::testing::read_file(path); }
inline void write_file_text(const std::filesystem::path& path, std::string_view text) {
  zelt::testing::write_file(path, text);
}

// A zip archive in memory holding one file `name` with `content`.
inline std::string zip_of(const std::string& name, const std::string& content) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  zip_source_t* file = zip_source_buffer(archive, content.data(), content.size(), 0);
  zip_file_add(archive, name.c_str(), file, ZIP_FL_ENC_UTF_8);
  zip_close(archive);
  zip_source_open(buffer);
  zip_source_seek(buffer, 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(buffer);
  zip_source_seek(buffer, 0, SEEK_SET);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  return bytes;
}

// A key pair of the test; `public_hex` goes into PELORA_UPDATE_PUBLIC_KEY.
class TestReleaseKey {
 public:
  TestReleaseKey() : public_hex_(secret_guard::hex_encode_lower(key_.public_key())) {}

  const std::string& public_hex() const { return public_hex_; }

  // The 64-byte signature over `message` as 128 lower-case hex digits.
  std::string sign_hex(std::string_view message) const { return secret_guard::hex_encode_lower(key_.sign(message)); }

  // `manifest` with "ed25519:" and the signature of its canonical digest.
  UpdateManifest signed_copy(UpdateManifest manifest) const {
    manifest.signature = "ed25519:" + sign_hex(canonical_manifest_digest(manifest));
    return manifest;
  }

 private:
  zelt::testing::Ed25519TestKey key_;
  std::string public_hex_;
};

// A test with its own data directory and none of the update switches of the environment.
class UpdateTest : public ::testing::Test {
 protected:
  zelt::testing::ScopedTempDir data_;
  zelt::testing::ScopedEnv data_dir_{"ZELT_DATA_DIR", data_.path().string()};
  zelt::testing::ScopedEnv unsigned_{"PELORA_UPDATE_ALLOW_UNSIGNED", std::nullopt};
  zelt::testing::ScopedEnv key_{"PELORA_UPDATE_PUBLIC_KEY", std::nullopt};
  zelt::testing::ScopedEnv manifest_url_{"PELORA_UPDATE_MANIFEST_URL", std::nullopt};
  zelt::testing::ScopedEnv install_root_{"PELORA_INSTALL_ROOT", std::nullopt};
  zelt::testing::ScopedEnv telemetry_url_{"PELORA_TELEMETRY_URL", std::nullopt};
  zelt::testing::ScopedEnv telemetry_off_{"PELORA_TELEMETRY_DISABLED", std::nullopt};
};

}  // namespace zelt::core::testing
