// The syntax check of a configuration file the model wrote: JSON, YAML and TOML by extension.
// Reads the one file as written (no includes or references followed); any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zelt::verify {

// None when the file parses (or its kind has no reader here: env, ini, cfg, conf); otherwise
// "读取失败: {}" with the system's error text, or "JSON 语法错误: {}", "YAML 语法错误: {}",
// "TOML 语法错误: {}" with the parser's message. Never throws: a reader's exception is its text.
std::optional<std::string> check_config_syntax(const std::filesystem::path& path);

}  // namespace zelt::verify
