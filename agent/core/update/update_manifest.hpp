// The update manifest that the update service publishes per channel and platform: the newest
// release, its full package and the patches from older versions. Also the error every step of the
// update flow reports through, and two small text helpers of the update code.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record/record.hpp"

namespace zelt::core {

// The complete package of a release (a zip archive or a single executable).
struct FullPackage {
  std::string url;
  std::string sha256;  // hexadecimal SHA-256 of the package file
  std::uint64_t size = 0;
  bool operator==(const FullPackage&) const = default;
};
constexpr auto record_fields(record::of<FullPackage>) {
  using R = FullPackage;
  return record::describe<R>("FullPackage", record::field("url", &R::url), record::field("sha256", &R::sha256),
                             record::field("size", &R::size));
}

// A patch that turns the package of `from_version` into the package of `to_version`.
struct IncrementalPatch {
  std::string from_version;
  std::string to_version;
  std::string url;
  std::string sha256;   // hexadecimal SHA-256 of the patch file
  std::uint64_t size = 0;  // covered by the signature; downloads do not compare it
  bool operator==(const IncrementalPatch&) const = default;
};
constexpr auto record_fields(record::of<IncrementalPatch>) {
  using R = IncrementalPatch;
  return record::describe<R>("IncrementalPatch", record::field("from_version", &R::from_version),
                             record::field("to_version", &R::to_version), record::field("url", &R::url),
                             record::field("sha256", &R::sha256), record::field("size", &R::size));
}

// One release. Values are kept exactly as read; trimming and case folding happen only where the
// signature's canonical text asks for them.
struct UpdateManifest {
  std::string version;
  std::string channel;
  std::string release_notes;  // not covered by the signature
  bool mandatory = false;
  std::optional<std::uint64_t> sequence;  // publication number; the update check refuses replays
  std::optional<std::string> min_version;
  std::optional<std::uint8_t> rollout;  // percentage compared with the installation's bucket
  std::optional<std::string> platform;  // absent or blank: any
  std::optional<std::string> arch;      // absent or blank: any
  std::vector<IncrementalPatch> incremental;
  std::optional<FullPackage> full;
  std::optional<std::string> signature;  // "ed25519:" and 128 hex digits, or the digits alone
  bool operator==(const UpdateManifest&) const = default;
};
constexpr auto record_fields(record::of<UpdateManifest>) {
  using R = UpdateManifest;
  return record::describe<R>(
      "UpdateManifest", record::field("version", &R::version),
      record::field("channel", &R::channel, record::default_value),
      record::field("release_notes", &R::release_notes, record::default_value),
      record::field("mandatory", &R::mandatory, record::default_value),
      record::field("sequence", &R::sequence, record::skip_if_none),
      record::field("min_version", &R::min_version, record::skip_if_none),
      record::field("rollout", &R::rollout, record::skip_if_none),
      record::field("platform", &R::platform, record::skip_if_none),
      record::field("arch", &R::arch, record::skip_if_none),
      record::field("incremental", &R::incremental, record::default_value),
      // Always written; null when absent.
      record::field("full", &R::full),
      record::field("signature", &R::signature, record::skip_if_none));
}

// Reads a manifest from JSON text; the error is the JSON reader's ("missing field `version`").
Result<UpdateManifest> parse_update_manifest(std::string_view text);

// The failure of any step of the update flow.
struct UpdateError {
  enum class Kind { NotConfigured, Network, Manifest, Http };
  Kind kind = Kind::NotConfigured;
  std::string message;      // Network and Manifest
  std::uint16_t status = 0;  // Http

  static UpdateError not_configured() { return {Kind::NotConfigured, {}, 0}; }
  static UpdateError network(std::string message) { return {Kind::Network, std::move(message), 0}; }
  static UpdateError manifest(std::string message) { return {Kind::Manifest, std::move(message), 0}; }
  static UpdateError http(std::uint16_t status) { return {Kind::Http, {}, status}; }

  // "未配置更新服务器", "网络错误: {}", "清单解析失败: {}" or "HTTP {}": what the update flow shows
  // and logs.
  std::string text() const;
  bool operator==(const UpdateError&) const = default;
};

template <typename T>
using UpdateResult = std::expected<T, UpdateError>;

// Lower-case hexadecimal, two digits per byte, no separators (SHA-256 digests of the update code).
std::string hex_lower(std::string_view bytes);

// `text` with every character other than an ASCII letter, digit, '-', '.' or '_' replaced by one
// '_' (one per character, multi-byte ones included), for a version inside a file name.
std::string sanitize_version_name(std::string_view text);

}  // namespace zelt::core
