/*
 * Joins fragmented messages before dispatch. Non-fragments go to CDispatcher unchanged; each
 * fragment is keyed by its first 18 bytes. A first fragment opens or restarts a pending entry.
 * Each later fragment must keep the same last index and carry the next index, and the final one
 * passes the joined message to CDispatcher and removes the entry. Any gap drops the entry, and the
 * table is held to maxPendingMessages by evicting the entry started earliest.
 */
#include "engine/messages/homeplugav/reassembling_dispatcher.h"

#include "common/logging.h"
#include "engine/messages/homeplugav/frame_format.h"

#include <algorithm>

namespace HomePlugAvMMEs {

namespace {

bool isFragment(const MacAddress& interfaceAddress, const IPacket& frame)
{
    const std::uint8_t* bytes = frame.data();
    // The size test comes before the byte reads, so a frame shorter than the standard header is
    // never read past its end.
    return frame.isFrameFor(interfaceAddress, homePlugAvEtherType) && frame.size() > standardHeaderLength - 1 &&
           bytes[mmvOffset] == 1 && bytes[fragmentSequenceOffset] != 0 && bytes[fragmentInfoOffset] != 0;
}

std::uint8_t lastIndex(std::uint8_t fragmentInfo)
{
    // Example: fragment info 0x21 gives last index 2 and this index 1, the second of three
    // fragments.
    return static_cast<std::uint8_t>(fragmentInfo >> 4);
}

std::uint8_t thisIndex(std::uint8_t fragmentInfo)
{
    return static_cast<std::uint8_t>(fragmentInfo & 0x0F);
}

void traceFragment(const std::uint8_t* frame)
{
    developerLog("[mme] %s %s %d %04x %01x %01x ", macText(frame).text, macText(frame + 6).text, frame[mmvOffset],
                 frame[15] * 256 + frame[16], frame[fragmentSequenceOffset], frame[fragmentInfoOffset]);
}

void appendPayload(std::vector<std::uint8_t>& bytes, const std::uint8_t* frame, std::size_t length)
{
    bytes.insert(bytes.end(), frame + standardHeaderLength, frame + length);
}

} // namespace

bool CReassemblingDispatcher::dispatch(const MacAddress& interfaceAddress, const IPacket& frame)
{
    if (!isFragment(interfaceAddress, frame))
        return CDispatcher::dispatch(interfaceAddress, frame);

    const std::uint8_t* bytes = frame.data();
    traceFragment(bytes);
    Key key{};
    std::copy(bytes, bytes + key.size(), key.begin());
    const std::uint8_t info = bytes[fragmentInfoOffset];
    if (thisIndex(info) == 0 && lastIndex(info) > 0)
        takeFirstFragment(key, bytes, frame.size());
    else
        takeNextFragment(interfaceAddress, key, bytes, frame.size());
    // A fragment is consumed here even when it is ignored or its message is dropped.
    return true;
}

void CReassemblingDispatcher::takeFirstFragment(const Key& key, const std::uint8_t* frame, std::size_t length)
{
    auto found = pending.find(key);
    if (found != pending.end()) {
        // A repeated first fragment starts the message again; appending would duplicate its start.
        developerLog("first fragment, restarting pending message\n");
        pending.erase(found);
    } else {
        developerLog("first fragment\n");
        if (pending.size() >= maxPendingMessages)
            evictOldest();
    }
    Packet& message = pending[key];
    message.fragmentInfo = frame[fragmentInfoOffset];
    // The counter grows with each first fragment taken, so the smallest startedAt marks the
    // message started longest ago.
    message.startedAt = ++firstFragmentsSeen;
    // The header up to the fragment sequence byte is kept, and two zeros take the place of the
    // fragment fields, so the joined message looks unfragmented.
    message.bytes.assign(frame, frame + fragmentSequenceOffset);
    message.bytes.push_back(0);
    message.bytes.push_back(0);
    appendPayload(message.bytes, frame, length);
}

void CReassemblingDispatcher::takeNextFragment(const MacAddress& interfaceAddress, const Key& key,
                                               const std::uint8_t* frame, std::size_t length)
{
    auto found = pending.find(key);
    if (found == pending.end()) {
        developerLog("unknown non-first fragment, ignoring\n");
        return;
    }
    Packet& message = found->second;
    const std::uint8_t info = frame[fragmentInfoOffset];
    // Example: after 0x20 only 0x21 is accepted; a repeated 0x20, a skipped 0x22 or a changed
    // total drops the whole message.
    if (lastIndex(info) != lastIndex(message.fragmentInfo) || thisIndex(info) != thisIndex(message.fragmentInfo) + 1) {
        developerLog("unexpected fragment, flush pending fragments\n");
        pending.erase(found);
        return;
    }
    developerLog("next fragment\n");
    message.fragmentInfo = info;
    appendPayload(message.bytes, frame, length);
    // Only the fragment whose index equals the last index completes the message.
    if (thisIndex(info) != lastIndex(info))
        return;
    // Take the message out first so a handler never sees (or touches) the pending table mid-update.
    const Packet joined = std::move(message);
    pending.erase(found);
    CDispatcher::dispatch(interfaceAddress, joined);
}

void CReassemblingDispatcher::evictOldest()
{
    // Scans by startedAt rather than taking the map's first entry, because the map is ordered by
    // key, not by age.
    auto oldest = std::min_element(pending.begin(), pending.end(), [](const auto& a, const auto& b) {
        return a.second.startedAt < b.second.startedAt;
    });
    if (oldest == pending.end())
        return;
    developerLog("[mme] too many pending fragmented messages, dropping the oldest from %s\n",
                 macText(oldest->first.data() + 6).text);
    pending.erase(oldest);
}

} // namespace HomePlugAvMMEs
