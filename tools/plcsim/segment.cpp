/*
 * Holds the adapters of one segment and works out, from their scenario specs, which adapters share
 * a powerline network, which member coordinates it, each member's station number and network
 * identifier, and the link rates between two adapters. networkOf is the base of most other
 * queries. Reachability combines an adapter's own up state with whether a local member of its
 * network is answering. stationsSeenBy filters by the moment last stored with setMoment, so that
 * moment must be set before a request is answered.
 */
#include "tools/plcsim/segment.h"

namespace plcsim {

Segment::Segment(const SegmentSpec& spec)
    : segmentName(spec.name), rates(spec.rates), defaultRate{spec.defaultTxMbps, spec.defaultRxMbps}
{
    // Adapters are stored in scenario order, and that order fixes station numbers and the
    // coordinator fallback. A deque keeps each adapter's address fixed as more are appended, and
    // find and the pointer lists depend on this.
    for (const auto& adapter : spec.adapters)
        adapterList.emplace_back(adapter);
}

SimAdapter* Segment::find(const Mac& mac)
{
    for (auto& adapter : adapterList) {
        if (adapter.mac() == mac)
            return &adapter;
    }
    return nullptr;
}

std::vector<const SimAdapter*> Segment::networkOf(const SimAdapter& adapter) const
{
    std::vector<const SimAdapter*> members;
    const NetworkClass kind = networkClassOf(adapter.family());
    for (const auto& other : adapterList) {
        // A family with no network class shares a network with nobody, so its list holds only the
        // adapter itself. The self test also keeps the adapter in its own list whatever its spec
        // says.
        const bool same = kind != NetworkClass::None && networkClassOf(other.family()) == kind &&
                          other.spec().network == adapter.spec().network;
        if (same || &other == &adapter)
            members.push_back(&other);
    }
    return members;
}

const SimAdapter& Segment::coordinatorOf(const SimAdapter& adapter) const
{
    const auto members = networkOf(adapter);
    for (const auto* member : members) {
        if (member->spec().cco)
            return *member;
    }
    for (const auto* member : members) {
        if (member->isLocal())
            return *member;
    }
    // networkOf always includes the adapter itself, so the list is never empty here. With no cco
    // and no local member, the first member in scenario order wins.
    return *members.front();
}

std::uint8_t Segment::stationNumberOf(const SimAdapter& adapter) const
{
    const auto members = networkOf(adapter);
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i] == &adapter)
            return static_cast<std::uint8_t>(i + 1);
    }
    // Reached only for an adapter that is not one of this segment's adapters, since networkOf
    // includes any adapter taken from adapterList.
    return 0;
}

std::array<std::uint8_t, 7> Segment::networkIdOf(const SimAdapter& adapter) const
{
    // Every member of a network carries the same membership key, so they agree on the identifier.
    return networkIdFromKey(adapter.spec().networkKey);
}

std::uint8_t Segment::shortNetworkIdOf(const SimAdapter& adapter) const
{
    // Keeps the low four bits of the first identifier byte, e.g. 0x3A gives 0x0A.
    return static_cast<std::uint8_t>(networkIdOf(adapter)[0] & 0x0F);
}

LinkRate Segment::rate(const SimAdapter& from, const SimAdapter& to) const
{
    for (const auto& link : rates) {
        if (link.from == from.mac() && link.to == to.mac())
            return {link.txMbps, link.rxMbps};
    }
    // A link is listed once for both directions. Found the other way round, tx and rx swap, so a
    // link A->B with tx 100 and rx 80 reads as tx 80 and rx 100 from B.
    for (const auto& link : rates) {
        if (link.from == to.mac() && link.to == from.mac())
            return {link.rxMbps, link.txMbps};
    }
    return defaultRate;
}

bool Segment::isReachable(const SimAdapter& adapter, Clock::time_point now, std::uint64_t elapsedMs) const
{
    if (!adapter.isAnswering(now, elapsedMs))
        return false;
    if (adapter.isLocal())
        return true;
    // A remote adapter is reached through a local member of its network, so at least one such
    // member must be answering at the same moment.
    for (const auto* member : networkOf(adapter)) {
        if (member->isLocal() && member->isAnswering(now, elapsedMs))
            return true;
    }
    return false;
}

void Segment::setMoment(Clock::time_point now, std::uint64_t elapsedMs)
{
    momentNow = now;
    momentElapsedMs = elapsedMs;
}

std::vector<const SimAdapter*> Segment::stationsSeenBy(const SimAdapter& adapter) const
{
    std::vector<const SimAdapter*> stations;
    for (const auto* member : networkOf(adapter)) {
        // Uses the moment stored by setMoment, not a caller's clock.
        if (member != &adapter && isReachableNow(*member))
            stations.push_back(member);
    }
    return stations;
}

} // namespace plcsim
