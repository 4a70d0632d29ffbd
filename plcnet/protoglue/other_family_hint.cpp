/*
 * Decides when to ask the other family and warns about it once: due checks the warned flag, the
 * other family's mask and the time since lastAsked, and report stamps lastAsked and writes the log
 * line.
 */
#include "plcnet/protoglue/other_family_hint.h"

#include "common/logging.h"

#include <string>

OtherFamilyHint::OtherFamilyHint(NetworkFamily family) : configured(family) {}

bool OtherFamilyHint::due(Clock::time_point now) const
{
    if (warned || otherMask() == 0)
        return false;
    return !lastAsked || now - *lastAsked >= askingPeriod;
}

void OtherFamilyHint::report(bool otherFamilyAnswered, Clock::time_point now)
{
    // The time is stamped even when nothing answered, so the next ask waits a full askingPeriod;
    // once warned is set, due returns false for good.
    lastAsked = now;
    if (!otherFamilyAnswered || warned)
        return;
    warned = true;
    // Only ghn maps to homePlugAv; every other configured value, automatic included, is named as
    // looking for ghn.
    const NetworkFamily other = configured == NetworkFamily::ghn ? NetworkFamily::homePlugAv : NetworkFamily::ghn;
    const std::string hint = std::string("start with -n ") + networkTypeWord(other) + " (or -n auto to discover both)";
    LOG_WARNING({"event", "No adapter of the configured network type, but adapters of another answer"},
                {"network-type", networkTypeWord(configured)}, {"answering", networkTypeWord(other)}, {"hint", hint});
}
