/*
 * Checks how G.hn LCMP parse faults are reported: one test pins the text faultText gives each
 * GhnFault value, and the other feeds faulty confirmations to LCMP::parseConfirm with developer
 * logging on, then looks in the captured standard output for a line naming the sender and the
 * fault.
 */
#include "common/logging.h"
#include "engine/messages/GhnMMs.h"
#include "support/hex_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace GhnMMs;

// The developer traces print these texts; tools and people grep for them, so they never change.
TEST(GhnFault, TextsOfTheTraces)
{
    const struct {
        GhnFault fault;
        const char* text;
    } cases[] = {
        {GhnFault::shorterThanHeader, "shorter than the header"},
        {GhnFault::otherMessage, "other message"},
        {GhnFault::lengthBeyondFrame, "length beyond the frame"},
        {GhnFault::unknownHeaderVersion, "unknown header version"},
        {GhnFault::payloadTooShort, "payload too short"},
        {GhnFault::payloadHead, "payload head"},
        {GhnFault::parameterBlockLength, "parameter block length"},
        {GhnFault::blockNotMultipleOfEight, "encrypted block not a multiple of eight bytes"},
        {GhnFault::unknownConfirmationEntryType, "unknown confirmation entry type"},
        {GhnFault::encryptedWithoutPassword, "parameter block encrypted but no password set"},
        {GhnFault::decryptionFailed, "decryption failed"},
        {GhnFault::entryHeaderBeyondList, "entry header beyond the list"},
        {GhnFault::unexpectedEntryType, "unexpected entry type"},
        {GhnFault::entryBeyondList, "entry beyond the list"},
        {GhnFault::itemBeyondEntry, "item beyond its entry"},
        {GhnFault::parameterNameItem, "parameter name item"},
        {GhnFault::valueItemFlag, "value item flag"},
        {GhnFault::paddingNotZero, "padding not zero"},
    };
    // Streaming the enum's number into the failure message shows which row failed.
    for (const auto& c : cases)
        EXPECT_STREQ(faultText(c.fault), c.text) << static_cast<int>(c.fault);
}

// Parses a clear confirmation with an empty password and returns what the parse printed.
// developerLogging is a global switch, so it is on only for this call and is turned off before
// other tests run. The result must be empty because each frame passed in is faulty.
std::string traceOfParsing(const std::vector<std::uint8_t>& bytes, std::uint8_t entryType)
{
    const UnknownPacket frame(bytes.data(), bytes.size());
    developerLogging = true;
    testing::internal::CaptureStdout();
    const bool empty = LCMP::parseConfirm(frame, "", entryType).empty();
    const std::string trace = testing::internal::GetCapturedStdout();
    developerLogging = false;
    EXPECT_TRUE(empty);
    return trace;
}

TEST(GhnFault, ReachesTheTraceWithTheSender)
{
    // A read confirmation (ID 0x161) from 00:13:9d:00:00:01 whose only entry has type 0x22 instead of 0x24.
    const std::vector<std::uint8_t> wrongEntryType = hexBytes(
        "02 00 00 00 00 0A 00 13 9D 00 00 01 22 E3 20 10 16 00 00 00 00 10 03 00 00 09 12"
        "00 05 00 9D 13 00 00 00 20 01 00 00"
        "22 0C 00 05 00 01 0A 4E 2E 41 03 00 00 0A 78");
    // The 27-byte cut is shorter than the header, yet it still holds the sender address at bytes 6
    // to 11, which the line names. With entry type 0x99, the line reports the unknown requested
    // type, not the entry's 0x22.
    const struct {
        const std::vector<std::uint8_t> frame;
        std::uint8_t entryType;
        const char* line;
    } cases[] = {
        {wrongEntryType, LCMP::readConfirmEntry,
         "[ghn] LCMP confirmation from 00:13:9d:00:00:01 rejected: unexpected entry type\n"},
        {{wrongEntryType.begin(), wrongEntryType.begin() + 27},
         LCMP::readConfirmEntry,
         "[ghn] LCMP confirmation from 00:13:9d:00:00:01 rejected: shorter than the header\n"},
        {wrongEntryType, 0x99,
         "[ghn] LCMP confirmation from 00:13:9d:00:00:01 rejected: unknown confirmation entry type\n"},
    };
    for (const auto& c : cases) {
        const std::string trace = traceOfParsing(c.frame, c.entryType);
        // A search rather than an equality test, since the trace may hold other lines.
        EXPECT_NE(trace.find(c.line), std::string::npos) << trace;
    }
}

} // namespace
