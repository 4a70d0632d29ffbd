#pragma once
// The JSON text of small messages, remembered by type and binary form. The library's JSON conversion walks the
// type description through a generic converter and costs far more than the rest of a cheap request; the small
// answers (a result code, a few flags) repeat, so their text is converted once. Equal binary forms of one type
// are equal messages, so a remembered text is exactly what the conversion would produce again.

#include <cstddef>
#include <string>
#include <vector>

namespace google::protobuf {
class Descriptor;
}

class JsonTextCache {
public:
    static constexpr std::size_t maximumBinarySize = 64;
    static constexpr std::size_t capacity = 32;

    // The remembered text for this type and binary form, or null.
    const std::string* find(const google::protobuf::Descriptor* type, const std::string& binary) const;
    // Remembers a text; once full, the oldest entry makes room.
    void remember(const google::protobuf::Descriptor* type, std::string binary, std::string text);

private:
    struct Entry {
        const google::protobuf::Descriptor* type;
        std::string binary;
        std::string text;
    };
    std::vector<Entry> entries; // grows on demand up to `capacity`
    std::size_t oldest = 0;
};
