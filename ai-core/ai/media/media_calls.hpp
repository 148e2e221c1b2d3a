// The media generation calls: image and video generation, speech synthesis and transcription,
// against services of the OpenAI-compatible kind configured in `media_apis`. Generated media are
// written into `ai/media-out` of the data directory as "{prefix}-{uuid}.{ext}" and their path is
// returned; a transcription returns its text. Every failure comes back as one complete message.
//
// Each exchange uses a fresh HTTP client bounded at 180 seconds and carries the profile's key as
// a bearer token. A media address named by a reply gets that token only when it has the origin of
// the profile's `base_url`: a service that answers with a link to a third party (a storage bucket,
// a content network) must not receive the key. Logged addresses have their credentials removed.
//
// Thread-safety: no shared state; each call blocks its thread for its exchanges.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/config/media_api_settings.hpp"

namespace zelt::media {

struct MediaCallOptions {
  // Where generated files go; empty: `ai/media-out` of the data directory.
  std::filesystem::path output_folder;
  std::chrono::milliseconds timeout{std::chrono::seconds(180)};
};

std::expected<std::filesystem::path, std::string> generate_image(const config::MediaApiSettings& media,
                                                                 std::string_view prompt,
                                                                 std::optional<std::string_view> size,
                                                                 std::optional<std::string_view> profile_id,
                                                                 const MediaCallOptions& options = {});

std::expected<std::filesystem::path, std::string> generate_video(const config::MediaApiSettings& media,
                                                                 std::string_view prompt,
                                                                 std::optional<std::string_view> profile_id,
                                                                 const MediaCallOptions& options = {});

std::expected<std::string, std::string> transcribe_audio(const config::MediaApiSettings& media,
                                                         const std::filesystem::path& audio,
                                                         std::optional<std::string_view> profile_id,
                                                         const MediaCallOptions& options = {});

std::expected<std::filesystem::path, std::string> synthesize_speech(const config::MediaApiSettings& media,
                                                                    std::string_view text,
                                                                    std::optional<std::string_view> voice,
                                                                    std::optional<std::string_view> profile_id,
                                                                    const MediaCallOptions& options = {});

// The bytes at `url`. The bearer token goes along only when `url` has the origin of
// `profile_base_url`.
std::expected<std::string, std::string> download_media_bytes(std::string_view url, std::string_view api_key,
                                                             std::string_view profile_base_url,
                                                             const MediaCallOptions& options = {});

// The media of a generation reply: `data[0].b64_json` decoded, else `data[0].url` downloaded.
std::expected<std::string, std::string> extract_media_bytes(const nlohmann::json& reply, std::string_view api_key,
                                                            std::string_view profile_base_url,
                                                            const MediaCallOptions& options = {});

// Writes `bytes` as "{prefix}-{uuid}.{extension}" into the output folder.
std::expected<std::filesystem::path, std::string> save_media_output(std::string_view bytes, std::string_view prefix,
                                                                    std::string_view extension,
                                                                    const MediaCallOptions& options = {});

}  // namespace zelt::media
