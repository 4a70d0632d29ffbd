#pragma once
// The simulation without its sockets: a received frame goes in, the frames to send (with the
// time each is due) come out. Fault knobs are applied here, so tests can drive the whole
// behaviour frame by frame.

#include "tools/plcsim/responder.h"

#include <json/value.h>

#include <deque>
#include <random>

namespace plcsim {

struct Outgoing {
    Clock::time_point due;
    std::size_t segment = 0;
    Bytes frame;
};

class Simulation {
public:
    static constexpr std::size_t maxFrame = 1514;
    static constexpr std::size_t minFrame = 60;

    Simulation(const Scenario& scenario, Clock::time_point start);

    std::size_t segmentCount() const { return segments.size(); }
    Segment& segment(std::size_t index) { return segments[index]; }

    // Answers one frame seen on a segment; the returned frames are in sending order.
    std::vector<Outgoing> receive(std::size_t segmentIndex, const FrameView& frame, Clock::time_point now);
    Json::Value status(Clock::time_point now);

private:
    void emit(SimAdapter& adapter, std::size_t segmentIndex, Answer answer, Clock::time_point due,
              std::vector<Outgoing>& out);
    std::vector<Bytes> fragment(SimAdapter& adapter, const Bytes& frame) const;

    std::string scenarioName;
    Clock::time_point startTime;
    std::deque<Segment> segments;
    std::mt19937 random;
};

// Pads a frame to the minimum Ethernet length, as a real adapter's MAC does.
void padFrame(Bytes& frame);

} // namespace plcsim
