#pragma once
// HomePlugAvMMEs::CReassemblingDispatcher joins fragmented version 1 messages (EtherType 0x88E1)
// and hands the joined message, in unfragmented form, to CDispatcher. Unfragmented frames pass
// straight through.

#include "engine/messages/homeplugav/dispatcher.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace HomePlugAvMMEs {

class CReassemblingDispatcher : public CDispatcher {
public:
    // Messages being joined at once; a further first fragment evicts the one started longest ago,
    // so a flood of first fragments cannot grow the state without bound.
    static constexpr std::size_t maxPendingMessages = 16;

    // A message being joined: header of the first fragment (fragment info set to 0 0) and the
    // payloads of the fragments taken so far.
    class Packet : public IPacket {
    public:
        const std::uint8_t* data() const override { return bytes.data(); }
        std::size_t size() const override { return bytes.size(); }

        std::uint8_t fragmentInfo = 0; // high nibble: last fragment index, low nibble: index taken last
        std::vector<std::uint8_t> bytes;
        std::uint64_t startedAt = 0; // order of the first fragments, for eviction
    };

    // Key: destination, source, EtherType, MMV, MMTYPE and sequence number (the first 18 bytes).
    using Key = std::array<std::uint8_t, 18>;

    bool dispatch(const MacAddress& interfaceAddress, const IPacket& frame) override;

    std::size_t pendingCount() const { return pending.size(); }

private:
    void takeFirstFragment(const Key& key, const std::uint8_t* frame, std::size_t length);
    void takeNextFragment(const MacAddress& interfaceAddress, const Key& key, const std::uint8_t* frame,
                          std::size_t length);
    void evictOldest();

    std::map<Key, Packet> pending;
    std::uint64_t firstFragmentsSeen = 0;
};

} // namespace HomePlugAvMMEs
