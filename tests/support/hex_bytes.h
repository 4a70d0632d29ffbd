#pragma once
// Literal frames in tests: hex text ("01 0A ff", blanks optional) to bytes and back.

#include <cstdint>
#include <string>
#include <vector>

std::vector<std::uint8_t> hexBytes(const std::string& text);
std::string toHex(const std::uint8_t* bytes, std::size_t length);
