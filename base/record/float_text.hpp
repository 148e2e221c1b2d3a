// Shortest decimal forms of floating-point numbers, as record writers and reader messages print
// them: the fewest digits that read back to the same value, always with a point or an exponent
// ("0.7", "1.0", "1e-7", "1.5e300"). A 32-bit value is shortened against the 32-bit format.
#pragma once

#include <string>

namespace zelt::record {

// Appends the shortest form of a finite `value`; the caller writes non-finite values itself.
void append_f64(std::string& out, double value);
void append_f32(std::string& out, float value);

std::string f64_text(double value);
std::string f32_text(float value);

}  // namespace zelt::record
