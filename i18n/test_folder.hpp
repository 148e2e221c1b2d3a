// Test support: a temporary folder with helpers to lay out files in it; removed with its contents
// when the object goes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace zelt::i18n::testing {

class TestFolder {
 public:
  TestFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelt-i18n-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
  }
  ~TestFolder() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::filesystem::path& path() const { return root_; }

  // Writes `text` to `relative` under the folder, creating the folders on the way.
  std::filesystem::path write(std::string_view relative, std::string_view text) const {
    const auto target = root_ / relative;
    std::filesystem::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary | std::ios::trunc) << text;
    return target;
  }

  std::filesystem::path make_dir(std::string_view relative) const {
    const auto target = root_ / relative;
    std::filesystem::create_directories(target);
    return target;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace zelt::i18n::testing
