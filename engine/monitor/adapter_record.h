#pragma once
// The monitor's state for one local interface: its place in the discovery cycle, which devices
// were seen through it, the frames waiting to be sent from it and the observations made on it.

#include "engine/monitor/device_records.h"
#include "engine/monitor/observation_record.h"
#include "engine/packet/mac_address.h"
#include "engine/packet/packet.h"

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

struct LocalPresence {
    int vanishCounter = 0;
    LocalDeviceRecord* record = nullptr; // points into the monitor's local device list
    std::map<MacAddress, int> remoteCounters;
};

struct AudioPresence {
    int vanishCounter = 0;
    AudioDeviceRecord* record = nullptr; // points into the monitor's audio device list
};

// A station named in HomePlug 1.0 answers.
struct Hp10StationEntry {
    bool answeredStatistics = false;
    bool remoteTurbo = false;
    bool notAMember = false;

    bool anyFlag() const { return answeredStatistics || remoteTurbo || notAMember; }
};

// A station that answered a discovery broadcast but no request addressed to it yet: what its broadcast
// answers said, kept until it answers one (it then gets an observation) or newer
// candidates push it out. A host that answers broadcasts from thousands of made-up addresses thus fills
// only this bounded table, never the observations of the devices that answer their follow-ups.
struct StationCandidate {
    std::string firmwareVersion;
    int technology = 0;
    bool local = false;
    std::optional<std::uint8_t> deviceAttribute;
    bool networkInfoRequested = false;
    int ageTicks = 0;
};

struct AdapterRecord {
    static constexpr int initialStep = -3;

    int stepCounter = initialStep;
    std::map<MacAddress, LocalPresence> localPresence;
    std::map<MacAddress, AudioPresence> audioPresence;
    std::deque<std::unique_ptr<IPacket>> sendQueue;
    // The bytes of every queued frame: a request still waiting is not queued a second time.
    std::set<std::string> queuedFrames;
    // Frames per burst until the next tick, fixed when the tick fills the queue.
    std::size_t burstQuota = 1;
    bool hp10Seen = false;
    std::map<MacAddress, Hp10StationEntry> hp10Stations;
    bool pendingUpdate = false;
    bool pendingSeen = false;
    bool readModDataMagicSent = false;
    bool getDeviceAttributesMagicSent = false;
    std::map<MacAddress, ObservationRecord> observations;
    std::map<MacAddress, GhnObservation> ghnObservations;
    std::map<MacAddress, StationCandidate> candidates;
    std::deque<MacAddress> candidateOrder; // oldest first; may name candidates already gone
    // Trace lines about candidates and refused devices written this tick, and those left out.
    std::size_t candidateLines = 0;
    std::size_t suppressedLines = 0;
    // Network-information requests sent at once to new candidates this tick; the rest go out paced.
    std::size_t candidateRequests = 0;
};
