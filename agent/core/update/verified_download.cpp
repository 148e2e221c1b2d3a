#include "agent/core/update/verified_download.hpp"

#include <openssl/evp.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "base/hash.hpp"
#include "base/http/http_client.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::core {

namespace {

std::string system_error_text(int error) { return std::system_category().message(error); }

UpdateResult<std::string> expected_digest(std::string_view expected) {
  const std::string_view trimmed = base::trim_unicode_space(expected);
  if (trimmed.empty()) return std::unexpected(UpdateError::manifest("清单缺少 sha256"));
  return base::ascii_lower(trimmed);
}

UpdateError mismatch(std::string_view expected, std::string_view actual) {
  return UpdateError::manifest(fmt::format("SHA256 不匹配：期望 {}，实际 {}", expected, actual));
}

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::optional<std::uint64_t> declared_length(const http::ResponseHead& head) {
  const auto value = http::find_header(head.headers, "Content-Length");
  if (!value) return std::nullopt;
  std::uint64_t length = 0;
  const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), length);
  if (ec != std::errc() || end != value->data() + value->size() || length == 0) return std::nullopt;
  return length;
}

// Streams the body into the part file, hashing as it goes. Any failure is kept in `failure` and
// stops the exchange.
class PartFileReceiver final : public http::StreamReceiver {
 public:
  PartFileReceiver(std::filesystem::path part, const DownloadProgressCallback* progress)
      : part_(std::move(part)), progress_(progress), digest_(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(digest_.get(), EVP_sha256(), nullptr);
  }

  http::StreamControl on_head(const http::ResponseHead& head) override {
    if (head.status >= 400 && head.status <= 599) {
      failure = UpdateError::network(fmt::format("HTTP {}", http::status_text(head.status)));
      return http::StreamControl::Stop;
    }
    total_ = declared_length(head);
    std::error_code ignored;
    std::filesystem::remove(part_, ignored);
    file_.reset(std::fopen(part_.c_str(), "wb"));
    if (!file_) {
      failure = UpdateError::network(system_error_text(errno));
      return http::StreamControl::Stop;
    }
    if (progress_ && *progress_) (*progress_)(0, total_);
    return http::StreamControl::Continue;
  }

  http::StreamControl on_body(std::string_view bytes) override {
    EVP_DigestUpdate(digest_.get(), bytes.data(), bytes.size());
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) {
      failure = UpdateError::network(system_error_text(errno != 0 ? errno : EIO));
      return http::StreamControl::Stop;
    }
    written_ += bytes.size();
    if (progress_ && *progress_) (*progress_)(written_, total_);
    return http::StreamControl::Continue;
  }

  bool part_created() const { return file_ != nullptr; }

  // Flushes and closes the part file; a failure is the system error text.
  std::optional<std::string> close() {
    if (!file_) return std::nullopt;
    const bool flushed = std::fflush(file_.get()) == 0;
    const int error = errno;
    const bool closed = std::fclose(file_.release()) == 0;
    if (!flushed || !closed) return system_error_text(error != 0 ? error : EIO);
    return std::nullopt;
  }

  std::string actual_digest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest_.get(), digest, &length);
    return hex_lower(std::string_view(reinterpret_cast<const char*>(digest), length));
  }

  std::optional<UpdateError> failure;

 private:
  std::filesystem::path part_;
  const DownloadProgressCallback* progress_;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> digest_;
  std::unique_ptr<std::FILE, FileClose> file_;
  std::optional<std::uint64_t> total_;
  std::uint64_t written_ = 0;
};

UpdateResult<void> download_into(std::string_view url, const std::filesystem::path& destination,
                                 std::string_view expected_sha256, const DownloadProgressCallback* progress) {
  const std::string expected = ZELT_TRY(expected_digest(expected_sha256));
  if (destination.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(destination.parent_path(), ec);
    if (ec) return std::unexpected(UpdateError::network(ec.message()));
  }

  http::HttpClientOptions options;
  options.timeout = kDownloadRequestTimeout;
  const http::HttpClient client(options);
  http::HttpRequest request;
  request.url = std::string(url);

  const std::filesystem::path part = part_file_path(destination);
  PartFileReceiver receiver(part, progress);
  const auto ended = client.stream(request, receiver);
  const auto discard_part = [&] {
    (void)receiver.close();
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
  };
  if (receiver.failure) {
    if (receiver.part_created()) discard_part();
    return std::unexpected(*receiver.failure);
  }
  if (!ended) {
    if (receiver.part_created()) discard_part();
    return std::unexpected(UpdateError::network(ended.error().full_text()));
  }
  const std::string actual = receiver.actual_digest();
  if (actual != expected) {
    discard_part();
    return std::unexpected(mismatch(expected, actual));
  }
  if (const auto close_error = receiver.close()) {
    discard_part();
    return std::unexpected(UpdateError::network(*close_error));
  }
  std::error_code ignored;
  std::filesystem::remove(destination, ignored);
  std::error_code ec;
  std::filesystem::rename(part, destination, ec);
  if (ec) return std::unexpected(UpdateError::network(ec.message()));
  return {};
}

}  // namespace

std::filesystem::path part_file_path(const std::filesystem::path& destination) {
  std::filesystem::path part = destination;
  // std::filesystem's extension rule is the one wanted: none for ".name" and "..".
  part.replace_extension("part");
  return part;
}

UpdateResult<void> download_verified(std::string_view url, const std::filesystem::path& destination,
                                     std::string_view expected_sha256) {
  return download_into(url, destination, expected_sha256, nullptr);
}

UpdateResult<std::filesystem::path> download_full_package(const FullPackage& package,
                                                          const std::filesystem::path& folder,
                                                          const DownloadProgressCallback& progress) {
  const std::filesystem::path destination = folder / "full-package.zip";
  ZELT_TRY(download_into(package.url, destination, package.sha256, &progress));
  return destination;
}

UpdateResult<void> check_sha256_digest(std::string_view bytes, std::string_view expected_sha256) {
  const std::string expected = ZELT_TRY(expected_digest(expected_sha256));
  const std::string actual = base::sha256_hex_full(bytes);
  if (actual != expected) return std::unexpected(mismatch(expected, actual));
  return {};
}

}  // namespace zelt::core
