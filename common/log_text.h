#pragma once
// Outside text (URLs, header values, request fields, bus answers, adapter strings) made fit for a log
// line: one line whatever bytes it holds, and of bounded length.

#include <cstddef>
#include <string>

// At most this many bytes of one logged value are shown; the rest is replaced by a note of the full size.
constexpr std::size_t maxLoggedTextBytes = 1024;

// Backslash, control characters and bytes above 0x7e written as escapes ("\\", "\n", "\t", "\r",
// "\x1b"), so that outside text can neither break a line nor forge one. Text longer than `limit` bytes is
// cut there and ends in "...[N bytes]" with its full size.
std::string textForLog(const std::string& text, std::size_t limit = maxLoggedTextBytes);

// A value as a structured log line shows it: textForLog, and in double quotes (with a double quote inside
// written as \") when it holds a space, "=" or a double quote, so that it reads as one item.
std::string logValueText(const std::string& text);
