#include "ai/tool_verify/config_syntax.hpp"

#include <exception>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>
#include <yaml-cpp/yaml.h>

#include "base/file_bytes.hpp"
#include "base/text_case.hpp"

namespace zelt::verify {

std::optional<std::string> check_config_syntax(const std::filesystem::path& path) {
  auto read = base::read_file_bytes(path);
  if (!read) return fmt::format("读取失败: {}", read.error().message);
  if (!*read) return fmt::format("读取失败: {}", std::make_error_code(std::errc::no_such_file_or_directory).message());
  const std::string& text = **read;
  auto ext = path.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  ext = base::ascii_lower(ext);
  try {
    if (ext == "yml" || ext == "yaml") {
      // Every document of the stream is read; nothing outside the text is loaded.
      const auto documents = YAML::LoadAll(text);
      (void)documents;
    } else if (ext == "json") {
      const auto document = nlohmann::json::parse(text);
      (void)document;
    } else if (ext == "toml") {
      const auto document = toml::parse(text, path.string());
      (void)document;
    }
  } catch (const YAML::Exception& e) {
    return fmt::format("YAML 语法错误: {}", e.what());
  } catch (const nlohmann::json::exception& e) {
    return fmt::format("JSON 语法错误: {}", e.what());
  } catch (const toml::parse_error& e) {
    return fmt::format("TOML 语法错误: {}", e.description());
  } catch (const std::exception& e) {
    // Anything else a reader throws (running out of memory on a hostile file) is still an answer.
    const char* kind = ext == "json" ? "JSON" : ext == "toml" ? "TOML" : "YAML";
    return fmt::format("{} 语法错误: {}", kind, e.what());
  }
  return std::nullopt;
}

}  // namespace zelt::verify
