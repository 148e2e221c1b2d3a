#include "agent/cli/field_reader.hpp"

namespace zelt::cli {

const ParsedArg* FieldReader::find(std::string_view id) const {
  auto it = command_.args.find(id);
  if (it == command_.args.end() || it->second.values.empty()) return nullptr;
  return &it->second;
}

void FieldReader::missing(std::string_view id) {
  if (!error_) error_ = Error::format("the following required argument was not provided: {}", id);
}

bool FieldReader::flag(std::string_view id) {
  const ParsedArg* a = find(id);
  if (a == nullptr) {
    missing(id);
    return false;
  }
  return a->values.back() == "true";
}

std::string FieldReader::text(std::string_view id) {
  const ParsedArg* a = find(id);
  if (a == nullptr) {
    missing(id);
    return {};
  }
  return a->values.back();
}

std::optional<std::string> FieldReader::optional_text(std::string_view id) {
  const ParsedArg* a = find(id);
  if (a == nullptr) return std::nullopt;
  return a->values.back();
}

std::filesystem::path FieldReader::path(std::string_view id) { return std::filesystem::path(text(id)); }

std::optional<std::filesystem::path> FieldReader::optional_path(std::string_view id) {
  auto t = optional_text(id);
  if (!t) return std::nullopt;
  return std::filesystem::path(*t);
}

std::vector<std::string> FieldReader::texts(std::string_view id) {
  const ParsedArg* a = find(id);
  if (a == nullptr) return {};
  return a->values;
}

std::uint64_t FieldReader::number(std::string_view id) {
  const ParsedArg* a = find(id);
  if (a == nullptr || !a->number) {
    missing(id);
    return 0;
  }
  return *a->number;
}

std::optional<std::uint32_t> FieldReader::optional_u32(std::string_view id) {
  const ParsedArg* a = find(id);
  if (a == nullptr || !a->number) return std::nullopt;
  return static_cast<std::uint32_t>(*a->number);
}

}  // namespace zelt::cli
