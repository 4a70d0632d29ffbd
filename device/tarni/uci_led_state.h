#pragma once
// The LED state of a uci get answer of the LED sections, read straight from the answer's blobmsg members, without a
// JSON tree on the way. It reads exactly what the answer's JSON form would give: a later member of the same name
// replaces an earlier one, sections are looked at in the order of their names, and an option counts by the text
// JSON gives its value.

#include <cstddef>
#include <cstdint>

// An answer without "values" (or with null) has no sections: every LED is off. Some section without the
// "disabled" option, or with "0" (text or integer), has its LED on: `ledOn` is then true. False when the answer
// cannot be read: members that are not well formed, "values" not a table, a section that is no table, or,
// before the first section with its LED on, a "disabled" that is a table or array.
bool readLedState(const std::uint8_t* members, std::size_t size, bool& ledOn);
