#pragma once
// Numbers as text for file formats: std::to_chars only, so no locale can change a file.

#include <string>

namespace mirrel {

// `decimals` digits after the point, like "%.6f" in the C locale.
void append_fixed(std::string& out, double value, int decimals);
// The shortest text that reads back as exactly this float.
void append_shortest(std::string& out, float value);
void append_shortest(std::string& out, double value);

std::string format_fixed(double value, int decimals);
std::string format_shortest(float value);
std::string format_shortest(double value);

}  // namespace mirrel
