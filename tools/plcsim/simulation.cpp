/*
 * Runs the simulated segments as a function of received frames and time. receive settles due
 * restarts and asks each addressed, reachable adapter's responder for answers. emit then applies
 * that adapter's fault settings (loss, malformed frames, fragmentation, reordering, duplication,
 * delay) and returns frames stamped with their due time. Loss draws come from one generator seeded
 * by the scenario, so the same frames at the same times give the same output. status also settles
 * restarts and reports every adapter as JSON.
 */
#include "tools/plcsim/simulation.h"

#include "tools/plcsim/parameter_block.h"

#include <algorithm>

namespace plcsim {

namespace {

// A fragment repeats the first 17 bytes of the answer, followed by a sequence byte and a
// count/index byte.
constexpr std::size_t fragmentHeader = 19;
constexpr std::size_t maxFragments = 16;
constexpr std::size_t malformedKeep = 24;

std::uint64_t millisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    // Times before the start count as 0 ms.
    if (to < from)
        return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

// Keeps the headers and fills the rest with 0xFF: counts and lengths then claim far more
// than the frame holds.
void malform(Bytes& frame)
{
    // e.g. a 100-byte frame keeps 24 bytes and gets 36 bytes of 0xFF, giving 60. Any longer frame
    // is cut to 60 bytes as well.
    frame.resize(std::min(frame.size(), malformedKeep));
    frame.resize(Simulation::minFrame, 0xFF);
}

const char* stateOf(const SimAdapter& adapter, Clock::time_point now, std::uint64_t elapsedMs)
{
    // Vanished wins over restarting when both hold.
    if (adapter.isVanished(elapsedMs))
        return "vanished";
    if (adapter.isRestarting(now))
        return adapter.spec().faults.restartNeverCompletes ? "restart-hung" : "restarting";
    return "up";
}

Json::Value adapterStatus(const SimAdapter& adapter, const Segment& segment, Clock::time_point now,
                          std::uint64_t elapsedMs)
{
    Json::Value entry(Json::objectValue);
    entry["mac"] = macText(adapter.mac());
    entry["family"] = familyName(adapter.family());
    entry["role"] = adapter.isLocal() ? "local" : "remote";
    entry["state"] = stateOf(adapter, now, elapsedMs);
    entry["reachable"] = segment.isReachable(adapter, now, elapsedMs);
    entry["deviceName"] = adapter.deviceName();
    entry["storedDeviceName"] = adapter.storedDeviceName();
    entry["networkName"] = adapter.networkName();
    if (adapter.hasParameterModule()) {
        Json::Value block(Json::objectValue);
        block["workingValid"] = moduleChecksumsValid(adapter.family(), adapter.workingModule);
        block["storedValid"] = moduleChecksumsValid(adapter.family(), adapter.storedModule);
        block["writeSessionOpen"] = adapter.session.has_value();
        entry["parameterBlock"] = block;
    }
    const AdapterCounters& counters = adapter.counters;
    entry["identifyPulses"] = counters.identifyPulses;
    entry["identifyWrites"] = counters.identifyWrites;
    entry["identifyActive"] = adapter.identifyActive;
    entry["pairingStarted"] = counters.pairingStarted;
    entry["commits"] = counters.commits;
    entry["rejectedCommits"] = counters.rejectedCommits;
    entry["restarts"] = counters.restarts;
    entry["lcmpRefused"] = counters.lcmpRefused;
    entry["requests"] = counters.requests;
    entry["answers"] = counters.answers;
    return entry;
}

} // namespace

void padFrame(Bytes& frame)
{
    if (frame.size() < Simulation::minFrame)
        frame.resize(Simulation::minFrame, 0);
}

Simulation::Simulation(const Scenario& scenario, Clock::time_point start)
    : scenarioName(scenario.name), startTime(start), random(scenario.seed)
{
    for (const auto& spec : scenario.segments)
        segments.emplace_back(spec);
}

std::vector<Outgoing> Simulation::receive(std::size_t segmentIndex, const FrameView& frame, Clock::time_point now)
{
    std::vector<Outgoing> out;
    // Drops frames shorter than an Ethernet header and frames for an unknown segment.
    if (segmentIndex >= segments.size() || frame.size() < 14)
        return out;
    Segment& segment = segments[segmentIndex];
    const std::uint64_t elapsedMs = millisecondsBetween(startTime, now);
    // Due restarts complete before reachability and names are looked at.
    for (auto& adapter : segment.adapters())
        adapter.settle(now);
    // Stores the moment for stationsSeenBy, which the responders call.
    segment.setMoment(now, elapsedMs);
    for (auto& adapter : segment.adapters()) {
        // Frames the simulated adapters sent themselves are not requests.
        if (frame.source() == adapter.mac())
            return out;
    }
    for (auto& adapter : segment.adapters()) {
        // More than one adapter can answer the same frame, each with its own delay and faults.
        if (!isAddressedTo(frame, adapter) || !segment.isReachable(adapter, now, elapsedMs))
            continue;
        Answers answers;
        answerRequest(frame, adapter, segment, answers);
        // A request is counted only when it produced answers or asked for a restart. Other frames
        // leave the counters alone.
        if (answers.empty() && !adapter.restartRequested)
            continue;
        ++adapter.counters.requests;
        const Clock::time_point due = now + std::chrono::milliseconds(adapter.spec().faults.delayMs);
        for (auto& answer : answers)
            emit(adapter, segmentIndex, std::move(answer), due, out);
        if (adapter.restartRequested) {
            adapter.restartRequested = false;
            // The adapter goes silent 1 ms after its answers are due, so the answers are timed
            // before the restart begins.
            adapter.beginRestart(due + std::chrono::milliseconds(1));
        }
    }
    return out;
}

void Simulation::emit(SimAdapter& adapter, std::size_t segmentIndex, Answer answer, Clock::time_point due,
                      std::vector<Outgoing>& out)
{
    const Faults& faults = adapter.spec().faults;
    // A lost answer is not counted in answers. Each draw advances the shared generator, so a loss
    // draw for one adapter shifts the draws for later ones.
    if (faults.lossRate > 0.0 && std::uniform_real_distribution<double>(0.0, 1.0)(random) < faults.lossRate)
        return;
    ++adapter.counters.answers;
    if (faults.malformed)
        malform(answer.frame);
    std::vector<Bytes> frames;
    // A malformed answer is never fragmented, and an unfragmented answer is cut to 1514 bytes.
    if (answer.fragmentable && !faults.malformed) {
        frames = fragment(adapter, answer.frame);
    } else {
        answer.frame.resize(std::min(answer.frame.size(), maxFrame));
        frames.push_back(std::move(answer.frame));
    }
    if (faults.reorderFragments && frames.size() > 1)
        std::swap(frames[0], frames[1]);
    for (auto& frame : frames) {
        padFrame(frame);
        // The copy goes out before the original, and only for fragmented answers.
        if (faults.duplicateFragments && frames.size() > 1)
            out.push_back(Outgoing{due, segmentIndex, frame});
        out.push_back(Outgoing{due, segmentIndex, std::move(frame)});
    }
}

std::vector<Bytes> Simulation::fragment(SimAdapter& adapter, const Bytes& frame) const
{
    const std::size_t payload = frame.size() > fragmentHeader ? frame.size() - fragmentHeader : 0;
    std::size_t chunk = maxFrame - fragmentHeader;
    if (adapter.spec().faults.fragmentBytes > 0)
        chunk = adapter.spec().faults.fragmentBytes;
    // When the payload fits one chunk, the frame goes out unchanged, with no fragment header and
    // no sequence number used.
    if (payload <= chunk)
        return {frame};
    if ((payload + chunk - 1) / chunk > maxFragments)
        chunk = (payload + maxFragments - 1) / maxFragments;
    const std::size_t count = (payload + chunk - 1) / chunk;
    // The sequence skips 0 when it wraps from 255.
    if (++adapter.fragmentSequence == 0)
        adapter.fragmentSequence = 1;
    std::vector<Bytes> fragments;
    for (std::size_t index = 0; index < count; ++index) {
        Bytes piece(frame.begin(), frame.begin() + 17);
        piece.push_back(adapter.fragmentSequence);
        // With at most 16 fragments, count - 1 and index each fit in four bits, e.g. the second of
        // three fragments (index 1) gets 0x21.
        piece.push_back(static_cast<std::uint8_t>(((count - 1) << 4) | index));
        const std::size_t from = fragmentHeader + index * chunk;
        const std::size_t to = std::min(frame.size(), from + chunk);
        piece.insert(piece.end(), frame.begin() + static_cast<std::ptrdiff_t>(from),
                     frame.begin() + static_cast<std::ptrdiff_t>(to));
        fragments.push_back(std::move(piece));
    }
    return fragments;
}

Json::Value Simulation::status(Clock::time_point now)
{
    const std::uint64_t elapsedMs = millisecondsBetween(startTime, now);
    Json::Value root(Json::objectValue);
    root["scenario"] = scenarioName;
    root["uptimeMs"] = static_cast<Json::UInt64>(elapsedMs);
    root["segments"] = Json::Value(Json::arrayValue);
    for (auto& segment : segments) {
        Json::Value entry(Json::objectValue);
        entry["name"] = segment.name();
        entry["adapters"] = Json::Value(Json::arrayValue);
        for (auto& adapter : segment.adapters()) {
            // Status also completes due restarts, so calling it changes adapter state.
            adapter.settle(now);
            entry["adapters"].append(adapterStatus(adapter, segment, now, elapsedMs));
        }
        root["segments"].append(entry);
    }
    return root;
}

} // namespace plcsim
