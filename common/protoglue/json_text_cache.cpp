/*
 * Keeps JSON texts in a small list searched linearly by type and binary. Once `capacity` entries
 * exist, remember overwrites slots in turn, starting with the first.
 */
#include "common/protoglue/json_text_cache.h"

const std::string* JsonTextCache::find(const google::protobuf::Descriptor* type, const std::string& binary) const
{
    for (const Entry& entry : entries) {
        if (entry.type == type && entry.binary == binary)
            return &entry.text;
    }
    return nullptr;
}

void JsonTextCache::remember(const google::protobuf::Descriptor* type, std::string binary, std::string text)
{
    if (binary.size() > maximumBinarySize)
        return;
    Entry entry{type, std::move(binary), std::move(text)};
    if (entries.size() < capacity) {
        entries.push_back(std::move(entry));
        return;
    }
    // With capacity 32, the 33rd text replaces entries[0] and oldest becomes 1; after slot 31,
    // oldest wraps to 0.
    entries[oldest] = std::move(entry);
    oldest = (oldest + 1) % capacity;
}
