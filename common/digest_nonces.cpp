/*
 * Issues and checks digest nonces. issue() draws 16 random bytes, appends their HMAC-SHA-256 under
 * the start-up key, puts an entry keyed by the random part at the front of the recency list, and
 * returns 96 hexadecimal digits. use() reverses this: it decodes the text, checks the MAC, finds
 * the entry, drops it when expired, and accepts nc only above the highest seen.
 */
#include "common/digest_nonces.h"

#include "common/crypto.h"

#include <chrono>
#include <optional>

namespace {

constexpr std::size_t randomLength = 16;
constexpr std::size_t macLength = 32;
constexpr std::size_t nonceLength = randomLength + macLength;

std::string toHex(const unsigned char* data, std::size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        hex += digits[data[i] >> 4];
        hex += digits[data[i] & 0x0f];
    }
    return hex;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The bytes of a nonce in the form issue() writes (lower-case hexadecimal of the full length), else nothing.
std::optional<std::string> nonceBytes(const std::string& text)
{
    // hexDigit rejects upper-case digits, so only text in exactly the form issue() writes decodes.
    if (text.size() != nonceLength * 2)
        return std::nullopt;
    std::string bytes(nonceLength, '\0');
    for (std::size_t i = 0; i < nonceLength; ++i) {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[i] = static_cast<char>(high * 16 + low);
    }
    return bytes;
}

const unsigned char* unsignedBytes(const std::string& text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

} // namespace

std::uint64_t steadySeconds()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

DigestNonces::DigestNonces(std::size_t tableCapacity, std::uint64_t lifetimeSeconds, Clock clock)
    : capacity(tableCapacity), lifetime(lifetimeSeconds), now(std::move(clock))
{
    // Without a key, issue() returns empty text and use() answers stale for everything.
    keyReady = crypto::randomBytes(key.data(), key.size());
}

std::string DigestNonces::mac(const unsigned char* data, std::size_t length) const
{
    const crypto::Sha256Digest digest = crypto::hmacSha256(key.data(), key.size(), data, length);
    return std::string(digest.begin(), digest.end());
}

void DigestNonces::evictOne()
{
    // The list's back is the least recently used id; its map entry is erased by that key before
    // the node is popped.
    entries.erase(recentlyUsed.back());
    recentlyUsed.pop_back();
}

std::string DigestNonces::issue()
{
    if (!keyReady)
        return {};
    std::string bytes(randomLength, '\0');
    auto* raw = reinterpret_cast<unsigned char*>(bytes.data());
    if (!crypto::randomBytes(raw, randomLength))
        return {};
    const std::uint64_t issuedAt = now();
    // The tag covers only the random part, so use() can recompute it from the first 16 decoded
    // bytes.
    const std::string tag = mac(raw, bytes.size());
    if (tag.size() != macLength)
        return {};
    bytes += tag;

    std::string id = bytes.substr(0, randomLength);
    if (entries.count(id) != 0)
        return {}; // a repeated random draw: never hand out a nonce twice
    // Evicts until one more fits; the emptiness test ends the loop even when capacity is zero.
    while (!entries.empty() && entries.size() >= capacity)
        evictOne();
    recentlyUsed.push_front(id);
    // The entry keeps the iterator of its own list node, so nodes are reached without a search.
    // highestCount starts at 0, which makes nc 0 come back as replayed.
    entries[id] = Entry{issuedAt, 0, recentlyUsed.begin()};
    return toHex(unsignedBytes(bytes), bytes.size());
}

DigestNonces::Use DigestNonces::use(const std::string& nonce, std::uint32_t nc)
{
    const auto bytes = nonceBytes(nonce);
    if (!keyReady || !bytes)
        return Use::stale;
    const std::string expected = mac(unsignedBytes(*bytes), randomLength);
    // A nonce whose MAC does not match is refused before the table is looked at.
    if (expected.size() != macLength || !crypto::sameBytes(expected.data(), bytes->data() + randomLength, macLength))
        return Use::stale;
    const auto found = entries.find(bytes->substr(0, randomLength));
    if (found == entries.end())
        return Use::stale;
    Entry& entry = found->second;
    // Expiry is checked only here, at use: the entry leaves both the map and the list. With
    // lifetime 300, a nonce issued at 1000 is still accepted at 1300 and stale at 1301.
    if (now() - entry.issuedAt > lifetime) {
        recentlyUsed.erase(entry.recency);
        entries.erase(found);
        return Use::stale;
    }
    // A replay leaves the recency unchanged; only an accepted use moves the node to the front, and
    // splice keeps the stored iterator valid.
    if (nc <= entry.highestCount)
        return Use::replayed;
    entry.highestCount = nc;
    recentlyUsed.splice(recentlyUsed.begin(), recentlyUsed, entry.recency);
    return Use::accepted;
}
