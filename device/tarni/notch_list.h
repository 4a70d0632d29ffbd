#pragma once
// The notch list text of the powerline service: comma-separated entries "start-end" or "f" (start = end = f),
// frequencies in kHz, no spaces. Example: "100-200,300".

#include "device/tarni/platform_outcome.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One frequency notch, in kHz; a single frequency has equal start and end.
struct Notch {
    std::uint32_t startKhz = 0;
    std::uint32_t endKhz = 0;

    bool operator==(const Notch& other) const { return startKhz == other.startKhz && endKhz == other.endKhz; }
};

// Notches of a get_user_notches "notches" text; nothing (after an ERROR line) when the text holds another
// character than digits, "-" and ",", or a number beyond 32 bits.
std::optional<std::vector<Notch>> parse_get_user_notches(const std::string& text);

// Checks that each notch ends after it starts, does not end at 0 and starts after the previous one ended; logs the
// first failure and returns it, naming the notch. On success fills `listText` with the list in the service's text
// form.
PlatformOutcome validate_notch_ranges(const std::vector<Notch>& notches, std::string& listText);
