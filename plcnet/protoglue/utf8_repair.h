#pragma once

#include <string>

// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD (one replacement per maximal
// ill-formed subpart, as Unicode recommends). Adapters send arbitrary bytes in their names and
// versions; protobuf string fields must hold valid UTF-8 or the JSON form of the answer fails.
std::string repairUtf8(const std::string& text);
