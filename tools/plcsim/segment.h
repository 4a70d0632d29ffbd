#pragma once
// One Ethernet segment of the simulation: its adapters and what they know about each other
// (the members of each powerline network, their station numbers and the data rates).

#include "tools/plcsim/sim_adapter.h"

#include <deque>

namespace plcsim {

struct LinkRate {
    double txMbps = 0.0;
    double rxMbps = 0.0;
};

class Segment {
public:
    explicit Segment(const SegmentSpec& spec);

    const std::string& name() const { return segmentName; }
    std::deque<SimAdapter>& adapters() { return adapterList; }
    const std::deque<SimAdapter>& adapters() const { return adapterList; }
    SimAdapter* find(const Mac& mac);

    // Every adapter of `adapter`'s powerline network on this segment, itself included, in
    // scenario order.
    std::vector<const SimAdapter*> networkOf(const SimAdapter& adapter) const;
    // The network's central coordinator (or domain master): the one marked "cco", else the
    // first local member.
    const SimAdapter& coordinatorOf(const SimAdapter& adapter) const;
    // Station number in the network, counted from 1 in scenario order.
    std::uint8_t stationNumberOf(const SimAdapter& adapter) const;
    std::array<std::uint8_t, 7> networkIdOf(const SimAdapter& adapter) const;
    std::uint8_t shortNetworkIdOf(const SimAdapter& adapter) const;
    // Rates from `from` towards `to` as seen by `from` (tx: from -> to).
    LinkRate rate(const SimAdapter& from, const SimAdapter& to) const;
    // An adapter answers only while it is up and, for a remote one, while a local adapter of
    // its network is up to bridge the frames.
    bool isReachable(const SimAdapter& adapter, Clock::time_point now, std::uint64_t elapsedMs) const;
    // The moment the current request is answered at; network lists leave out the members
    // that cannot be reached then.
    void setMoment(Clock::time_point now, std::uint64_t elapsedMs);
    bool isReachableNow(const SimAdapter& adapter) const { return isReachable(adapter, momentNow, momentElapsedMs); }
    // The other reachable members of `adapter`'s network.
    std::vector<const SimAdapter*> stationsSeenBy(const SimAdapter& adapter) const;

private:
    std::string segmentName;
    std::deque<SimAdapter> adapterList;
    std::vector<RateLink> rates;
    LinkRate defaultRate;
    Clock::time_point momentNow{};
    std::uint64_t momentElapsedMs = 0;
};

} // namespace plcsim
