#pragma once
// The notch list text of the powerline service: comma-separated entries "start-end" or "f" (start = end = f),
// frequencies in kHz, no spaces. Example: "100-200,300".

#include "notches.pb.h"

#include <string>

// Notches of a get_user_notches "notches" text; the empty list (after an ERROR line) when the text holds another
// character than digits, "-" and ",", or a number beyond 32 bits.
device::api::NotchesGet parse_get_user_notches(const std::string& text);

// Checks that each notch ends after it starts, does not end at 0 and starts after the previous one ended; logs the
// first failure and returns its result. On success fills `listText` with the list in the service's text form.
device::api::NotchesSetResponse::Result validate_notch_ranges(const device::api::NotchesSet& request,
                                                              std::string& listText);
