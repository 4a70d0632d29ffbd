/*
 * Under the mutex, drops entries at least one interval old, then warns for each device not left in
 * the table and records it at now.
 */
#include "plcnet/protoglue/parameter_read_warnings.h"

#include "common/logging.h"
#include "engine/packet/mac_text.h"

void ParameterReadWarnings::report(const std::set<MacAddress>& devices, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Entries older than the interval no longer hold anything back: dropping them bounds the table.
    for (auto entry = lastWarned.begin(); entry != lastWarned.end();) {
        if (now - entry->second >= interval)
            entry = lastWarned.erase(entry);
        else
            ++entry;
    }
    for (const MacAddress& device : devices) {
        // emplace fails for a device still in the table, one warned less than an interval ago, and
        // keeps its older time.
        if (!lastWarned.emplace(device, now).second)
            continue;
        const std::string adapter = macToString(device, ":");
        LOG_WARNING({"event", "answers discovery but not parameter reads; check the LCMP password"},
                    {"adapter", adapter});
    }
}
