/*
 * Keeps one adapter's run-time state: the parameter block copies for the two families that have
 * one, its presence and restart windows, and the name getters. The getters read the working or
 * stored block, or fall back to spec values. A restart is scheduled with beginRestart and
 * completes only when a later settle call reaches its end time.
 */
#include "tools/plcsim/sim_adapter.h"

#include "tools/plcsim/parameter_block.h"

namespace plcsim {

SimAdapter::SimAdapter(AdapterSpec spec) : adapterSpec(std::move(spec)), plainName(adapterSpec.deviceName)
{
    if (family() == Family::Thunder)
        factoryModule = makeThunderModule(adapterSpec);
    if (family() == Family::Panther)
        factoryModule = makePantherModule(adapterSpec);
    // Families without a parameter block keep all three copies empty.
    workingModule = factoryModule;
    storedModule = factoryModule;
}

void SimAdapter::settle(Clock::time_point now)
{
    // A hung restart has no end time, so it never settles and the adapter stays silent.
    if (!restartFrom || !restartUntil || now < *restartUntil)
        return;
    // Completing the restart drops changes made to the working block and any open write session.
    workingModule = storedModule;
    session.reset();
    identifyActive = false;
    restartFrom.reset();
    restartUntil.reset();
    ++counters.restarts;
}

bool SimAdapter::isRestarting(Clock::time_point now) const
{
    return restartFrom && now >= *restartFrom && (!restartUntil || now < *restartUntil);
}

bool SimAdapter::isVanished(std::uint64_t elapsedMs) const
{
    const auto& faults = adapterSpec.faults;
    const bool gone = faults.vanishAtMs && elapsedMs >= *faults.vanishAtMs;
    const bool back = faults.returnAtMs && elapsedMs >= *faults.returnAtMs;
    if (faults.vanishAtMs)
        return gone && !back;
    // With only returnAtMs, the adapter is absent from the start until that time. With both, it is
    // gone between them, e.g. vanish 5000 and return 8000 means absent at 6000 and back at 9000.
    return faults.returnAtMs && !back;
}

bool SimAdapter::isAnswering(Clock::time_point now, std::uint64_t elapsedMs) const
{
    return !isRestarting(now) && !isVanished(elapsedMs);
}

void SimAdapter::beginRestart(Clock::time_point from)
{
    restartFrom = from;
    if (adapterSpec.faults.restartNeverCompletes) {
        restartUntil.reset();
    } else {
        restartUntil = from + std::chrono::milliseconds(adapterSpec.restartMs);
    }
}

static ParameterBlockFields fieldsOf(Family family, const Bytes& module)
{
    const auto block = parameterBlockOf(family, module);
    // A block that cannot be found yields default-constructed fields.
    return block ? readParameterBlock(*block) : ParameterBlockFields{};
}

std::string SimAdapter::deviceName() const
{
    return hasParameterModule() ? fieldsOf(family(), workingModule).deviceName : plainName;
}

std::string SimAdapter::storedDeviceName() const
{
    return hasParameterModule() ? fieldsOf(family(), storedModule).deviceName : plainName;
}

std::string SimAdapter::networkName() const
{
    return hasParameterModule() ? fieldsOf(family(), workingModule).networkName : adapterSpec.networkName;
}

std::string SimAdapter::product() const
{
    return adapterSpec.product;
}

std::uint16_t SimAdapter::versionSuffix() const
{
    return hasParameterModule() ? fieldsOf(family(), workingModule).versionSuffix : adapterSpec.versionSuffix;
}

void SimAdapter::setDeviceName(const std::string& name)
{
    // The getters above ignore this value for families with a parameter block.
    plainName = name;
}

} // namespace plcsim
