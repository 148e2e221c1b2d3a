// The project verification manifest: a TOML document whose `verify` table tells the agent how to
// check its own work in a project (whether verification is on, time and attempt limits, and the
// `static`, `test` and `app` stages, each a program with its arguments). A project carries a
// shared manifest at its root and a local override; the verification loop reads both and decides
// what each setting means, the effective defaults and how the two combine.
//
// A manifest comes with the project, and its stages name programs and arguments to run. These
// records are data only: reading a manifest runs nothing. Whoever runs a stage must ask the user
// before running commands that an untrusted project names.
//
// Every key of every record may be missing, and then stays absent: absent is distinct from an
// empty text, an empty list, false and 0. Unknown keys are skipped at every level.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record/record.hpp"
#include "base/record/toml_reader.hpp"

namespace zelt::evaluation {

// The shared manifest, at the project root, and the local override, inside the project.
inline constexpr std::string_view kVerifyManifestFile = "pelora-verify.toml";
inline constexpr std::string_view kLocalVerifyManifestFile = ".zelt-agent/verify.toml";

// A stage run as one program (`static`, `test`).
struct RawCommand {
  std::optional<std::string> program;
  std::optional<std::vector<std::string>> args;
  std::optional<std::uint64_t> timeout_secs;
  std::optional<bool> required;

  bool operator==(const RawCommand&) const = default;
};
constexpr auto record_fields(record::of<RawCommand>) {
  return record::describe<RawCommand>("RawCommand",
      record::field("program", &RawCommand::program),
      record::field("args", &RawCommand::args),
      record::field("timeout_secs", &RawCommand::timeout_secs),
      record::field("required", &RawCommand::required));
}

// The `app` stage: the application run, of a `kind` kept as written, and what it leaves behind.
struct RawApp {
  std::optional<std::string> kind;
  std::optional<std::string> program;
  std::optional<std::vector<std::string>> args;
  std::optional<std::uint64_t> timeout_secs;
  std::optional<std::vector<std::string>> artifact_paths;

  bool operator==(const RawApp&) const = default;
};
constexpr auto record_fields(record::of<RawApp>) {
  return record::describe<RawApp>("RawApp",
      record::field("kind", &RawApp::kind),
      record::field("program", &RawApp::program),
      record::field("args", &RawApp::args),
      record::field("timeout_secs", &RawApp::timeout_secs),
      record::field("artifact_paths", &RawApp::artifact_paths));
}

struct RawVerify {
  std::optional<bool> enabled;
  std::optional<std::uint64_t> timeout_secs;
  std::optional<std::uint32_t> max_attempts;
  std::optional<std::uint32_t> same_failure_stop;
  std::optional<bool> auto_detect;
  std::optional<RawCommand> static_stage;  // key `static`
  std::optional<RawCommand> test;
  std::optional<RawApp> app;

  bool operator==(const RawVerify&) const = default;
};
constexpr auto record_fields(record::of<RawVerify>) {
  return record::describe<RawVerify>("RawVerify",
      record::field("enabled", &RawVerify::enabled),
      record::field("timeout_secs", &RawVerify::timeout_secs),
      record::field("max_attempts", &RawVerify::max_attempts),
      record::field("same_failure_stop", &RawVerify::same_failure_stop),
      record::field("auto_detect", &RawVerify::auto_detect),
      record::field("static", &RawVerify::static_stage),
      record::field("test", &RawVerify::test),
      record::field("app", &RawVerify::app));
}

// The document root of a verification manifest (not the permission file's record of the same
// name).
struct RawFile {
  std::optional<RawVerify> verify;

  bool operator==(const RawFile&) const = default;
};
constexpr auto record_fields(record::of<RawFile>) {
  return record::describe<RawFile>("RawFile", record::field("verify", &RawFile::verify));
}

// Readers of one TOML value each: the manifest's root table, and the values of `verify`, of a
// command stage and of `app` (a table, or an array with one element per key in field order).
std::expected<RawFile, record::TomlReadError> verify_manifest_from_toml(const record::TomlValue& root);
std::expected<RawVerify, record::TomlReadError> raw_verify_from_toml(const record::TomlValue& value);
std::expected<RawCommand, record::TomlReadError> raw_command_from_toml(const record::TomlValue& value);
std::expected<RawApp, record::TomlReadError> raw_app_from_toml(const record::TomlValue& value);

// Reads a manifest's text; errors carry the text for their report.
std::expected<RawFile, record::TomlReadError> read_verify_manifest(std::string_view text);

// Reads one manifest file (either of the two names under a project folder); nullopt when the
// file does not exist.
std::expected<std::optional<RawFile>, record::TomlReadError> load_verify_manifest(const std::filesystem::path& file);

}  // namespace zelt::evaluation
