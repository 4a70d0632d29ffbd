#pragma once
// Text of the overview made fit for a terminal or a picture: only printable characters, and its width in
// terminal columns (a wide East Asian character takes two, a combining mark none).

#include <cstddef>
#include <string>

// `text` with every control character and every byte that is not part of well-formed UTF-8 replaced by U+FFFD.
std::string printableText(const std::string& text);

// Terminal columns that printable text takes.
std::size_t displayWidth(const std::string& printable);

// Printable text cut to at most `width` columns, ending in "…" when something was cut.
std::string fitToWidth(const std::string& printable, std::size_t width);
