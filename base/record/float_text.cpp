#include "base/record/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace zelt::record {
namespace {

// Lays out `digits` x 10^k. Plain decimals are used while the value's decimal exponent lies
// within [low, high); outside it the form is d.ddde±x with no plus sign and no leading zeros.
void lay_out(std::string& out, bool negative, std::string_view digits, int k, int high, int low) {
  if (negative) out.push_back('-');
  const int length = static_cast<int>(digits.size());
  const int kk = length + k;  // 10^(kk-1) <= value < 10^kk
  if (k >= 0 && kk <= high) {
    out.append(digits);
    out.append(static_cast<std::size_t>(k), '0');
    out.append(".0");
  } else if (kk > 0 && kk <= high) {
    out.append(digits.substr(0, static_cast<std::size_t>(kk)));
    out.push_back('.');
    out.append(digits.substr(static_cast<std::size_t>(kk)));
  } else if (kk > low && kk <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(digits);
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits.substr(1));
    }
    out.push_back('e');
    char buf[8];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, kk - 1);
    (void)ec;
    out.append(buf, end);
  }
}

// Splits the shortest scientific form "d.ddde±x" produced by to_chars into digits and exponent.
template <class F>
void append_shortest(std::string& out, F value, int high, int low) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  (void)ec;
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exp_text = text.substr(e + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  // to_chars keeps trailing zeros out of the shortest form except for zero itself.
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
  }
  const int k = exponent - static_cast<int>(digits.size()) + 1;
  lay_out(out, negative, digits, k, high, low);
}

}  // namespace

void append_f64(std::string& out, double value) { append_shortest(out, value, 16, -5); }
void append_f32(std::string& out, float value) { append_shortest(out, value, 13, -6); }

std::string f64_text(double value) {
  std::string s;
  append_f64(s, value);
  return s;
}

std::string f32_text(float value) {
  std::string s;
  append_f32(s, value);
  return s;
}

}  // namespace zelt::record
