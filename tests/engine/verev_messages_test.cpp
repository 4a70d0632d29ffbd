/*
 * Tests the Verev message code by building a WhoIsThere request and dispatching Hello frames
 * against expected bytes and outcomes. Frames are built from hex, edited in place, and given
 * checksums computed by the local RFC 1071 routine rather than the code under test. A recording
 * dispatcher keeps a byte copy of every Hello it is handed, so the tests can check both that a
 * frame was claimed and what the handler saw. A parameterised table starts each case from one
 * valid Hello and changes one field, to show which frames are claimed and which are refused.
 */
#include "engine/messages/Verev.h"
#include "support/hex_bytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

const MacAddress adapter{{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}};

using Bytes = std::vector<std::uint8_t>;

// RFC 1071 checksum written independently of the code under test.
std::uint16_t referenceChecksum(const Bytes& bytes)
{
    // Sums big-endian 16-bit words. An odd trailing byte is taken as the high half of a last word
    // padded with zero. For example, {0xFF,0xFF,0x00,0x01} sums to 0x10000, folds to 0x0001 and
    // returns 0xFFFE.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 2)
        sum += static_cast<std::uint32_t>(bytes[i] << 8) + (i + 1 < bytes.size() ? bytes[i + 1] : 0u);
    // Carries are folded back into the low 16 bits until none remain, giving the one's-complement
    // sum.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// Writes a 16-bit value in network byte order, high byte first.
void put16(Bytes& frame, std::size_t offset, std::uint16_t value)
{
    frame[offset] = static_cast<std::uint8_t>(value >> 8);
    frame[offset + 1] = static_cast<std::uint8_t>(value);
}

// Recomputes the IPv4 header checksum and, unless it is zero, the UDP checksum.
void fixChecksums(Bytes& frame)
{
    // The header checksum field must be zero while the header is summed, or the old value would be
    // folded into the new one.
    put16(frame, 24, 0);
    put16(frame, 24, referenceChecksum(Bytes(frame.begin() + 14, frame.begin() + 34)));
    // A zero UDP checksum means no checksum was sent, so it is left as it is; the
    // ZeroUdpChecksumIsNotVerified case relies on this.
    if (frame[40] == 0 && frame[41] == 0)
        return;
    // The UDP length covers only the datagram, so the Ethernet padding that helloFrame adds is
    // left out of the sum.
    const std::size_t udpLength = static_cast<std::size_t>(frame[38] << 8 | frame[39]);
    // The pseudo-header starts with the source and destination IPv4 addresses, followed by a zero
    // byte, protocol 17 and the UDP length.
    Bytes pseudo(frame.begin() + 26, frame.begin() + 34);
    pseudo.insert(pseudo.end(), {0, 17, frame[38], frame[39]});
    // The checksum field is zeroed before the segment is appended to the pseudo-header, for the
    // same reason as the IP header field.
    put16(frame, 40, 0);
    pseudo.insert(pseudo.end(), frame.begin() + 34, frame.begin() + 34 + static_cast<std::ptrdiff_t>(udpLength));
    const std::uint16_t checksum = referenceChecksum(pseudo);
    // A computed zero is sent as 0xFFFF, because a zero in the field means no checksum.
    put16(frame, 40, checksum == 0 ? 0xFFFF : checksum);
}

// A Hello from 192.168.1.50 offering a web service on port 8080 under "/audio", padded to 80 bytes.
Bytes helloFrame()
{
    Bytes frame = hexBytes(
        "FF FF FF FF FF FF 00 0B 0C 0D 0E 0F 08 00"
        "45 00 00 3B 12 34 00 00 40 11 00 00 C0 A8 01 32 FF FF FF FF" // IPv4, total 59
        "3C 70 3C 70 00 27 00 01"                                     // UDP, length 39
        "8B 30 B6 01 00"                                              // magic, version, Hello
        "01 07 00 00 00 00 00 00 00 00"                               // web flag, byte 48
        "1F 90 00 00 00 00 00 00"                                     // port at 57
        "00 06 2F 61 75 64 69 6F");                                   // path length at 65
    // Padding the frame past the 73 bytes the IP total length covers checks that the parser goes
    // by the header lengths, not by the frame length.
    frame.resize(80, 0);
    fixChecksums(frame);
    return frame;
}

// Stores each Hello as bytes so it can be inspected after dispatch returns.
class CRecordingDispatcher : public Verev::CDispatcher {
public:
    std::vector<Bytes> hellos;
    void onVerevHello(const MacAddress&, const IPacket& copy) override
    {
        hellos.emplace_back(copy.data(), copy.data() + copy.size());
    }
};

TEST(VerevWhoIsThere, FrameMatchesItsLayoutWithBothChecksums)
{
    // The expected bytes include IP and UDP checksums worked out independently, so a checksum
    // error shows up as a mismatch.
    const Verev::CWhoIsThere request(broadcastMac, adapter, Verev::broadcastIpv4, Verev::anyIpv4);
    // Checksums computed outside the code under test.
    EXPECT_EQ(toHex(request.data(), request.size()),
              "FF FF FF FF FF FF 02 11 22 33 44 55 08 00 45 00 "
              "00 21 44 55 40 00 FF 11 37 77 00 00 00 00 FF FF "
              "FF FF 3C 70 3C 70 00 0D 44 C2 8B 30 B6 01 01");
}

TEST(VerevHello, ClaimedAndReadFromTheCopy)
{
    const Bytes frame = helloFrame();
    CRecordingDispatcher dispatcher;
    ASSERT_TRUE(dispatcher.dispatch(adapter, UnknownPacket(frame.data(), frame.size())));
    ASSERT_EQ(dispatcher.hellos.size(), 1u);
    const Bytes& copy = dispatcher.hellos[0];
    // The handler gets a 1500-byte copy, not the 80-byte frame, and its leading bytes must match
    // the frame exactly.
    ASSERT_EQ(copy.size(), 1500u);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), copy.begin()));

    Verev::Hello hello;
    CFrameBuffer copyPacket = CFrameBuffer::zeroPaddedCopy(UnknownPacket(copy.data(), copy.size()), 1500);
    ASSERT_TRUE(Verev::readHello(copyPacket, hello));
    EXPECT_EQ(hello.sourceIp, (Verev::Ipv4Address{{192, 168, 1, 50}}));
    EXPECT_EQ(hello.webFlag, 1);
    EXPECT_EQ(hello.secondFlag, 7);
    EXPECT_EQ(hello.port, 8080);
    EXPECT_EQ(hello.path, "/audio");
}

// name becomes the test name; change edits a valid Hello; fixChecksums says whether to recompute
// checksums afterwards; claimed is the expected result of dispatch.
struct HelloVariant {
    const char* name;
    std::function<void(Bytes&)> change;
    bool fixChecksums;
    bool claimed;
};

class VerevHelloVariants : public ::testing::TestWithParam<HelloVariant> {};

// Cases that edit covered header fields recompute checksums, so a refusal comes from the field
// itself. Cases that corrupt a checksum, touch only the Ethernet header or truncate the frame skip
// the recomputation.
TEST_P(VerevHelloVariants, ClaimedOnlyWhenWellFormed)
{
    Bytes frame = helloFrame();
    GetParam().change(frame);
    if (GetParam().fixChecksums)
        fixChecksums(frame);
    CRecordingDispatcher dispatcher;
    EXPECT_EQ(dispatcher.dispatch(adapter, UnknownPacket(frame.data(), frame.size())), GetParam().claimed);
    EXPECT_EQ(dispatcher.hellos.size(), GetParam().claimed ? 1u : 0u);
}

// Byte offsets follow the frame layout in helloFrame: the IP header starts at 14, the UDP header
// at 34 and the Verev payload at 42.
INSTANTIATE_TEST_SUITE_P(
    Table, VerevHelloVariants,
    ::testing::Values(HelloVariant{"ZeroUdpChecksumIsNotVerified",
                                   [](Bytes& f) {
                                       // With the checksum zeroed, fixChecksums recomputes only
                                       // the IP header checksum.
                                       f[40] = f[41] = 0;
                                       // The flipped byte lies inside the Hello; the frame is
                                       // still expected to be claimed, because a zero UDP checksum
                                       // is not verified.
                                       f[60] ^= 0xFF;
                                   },
                                   true, true},
                      HelloVariant{"UnicastToThisInterface", [](Bytes& f) { adapter.copyTo(f.data()); }, false, true},
                      HelloVariant{"UnicastToAnotherInterface", [](Bytes& f) { f[0] = 0x02; }, false, false},
                      HelloVariant{"DontFragmentSet", [](Bytes& f) { f[20] = 0x40; }, true, false},
                      HelloVariant{"MoreFragmentsSet", [](Bytes& f) { f[20] = 0x20; }, true, false},
                      HelloVariant{"FragmentOffsetSet", [](Bytes& f) { f[21] = 0x01; }, true, false},
                      HelloVariant{"BadIpChecksum", [](Bytes& f) { f[24] ^= 0x01; }, false, false},
                      HelloVariant{"BadUdpChecksum", [](Bytes& f) { f[40] ^= 0x01; }, false, false},
                      HelloVariant{"IpOptions", [](Bytes& f) { f[14] = 0x46; }, true, false},
                      HelloVariant{"NotUdp", [](Bytes& f) { f[23] = 6; }, true, false},
                      HelloVariant{"OtherPort", [](Bytes& f) { f[37] = 0x71; }, true, false},
                      HelloVariant{"WrongMagic", [](Bytes& f) { f[44] = 0xB7; }, true, false},
                      HelloVariant{"WrongVersion", [](Bytes& f) { f[45] = 2; }, true, false},
                      HelloVariant{"WhoIsThereEcho", [](Bytes& f) { f[46] = 1; }, true, false},
                      HelloVariant{"IpTotalLengthBeyondFrame", [](Bytes& f) { f[17] = 67; }, true, false},
                      HelloVariant{"IpTotalLengthTooShortForUdp", [](Bytes& f) { f[17] = 27; }, true, false},
                      HelloVariant{"UdpLengthBeyondDatagram", [](Bytes& f) { f[39] = 40; }, true, false},
                      HelloVariant{"UdpLengthTooShortForHello", [](Bytes& f) { f[39] = 32; }, true, false},
                      HelloVariant{"PathBeyondDatagram", [](Bytes& f) { f[66] = 7; }, true, false},
                      HelloVariant{"PathLengthHuge", [](Bytes& f) { f[65] = 0xFF; }, true, false},
                      HelloVariant{"TruncatedToHeaders", [](Bytes& f) { f.resize(40); }, false, false},
                      HelloVariant{"Runt", [](Bytes& f) { f.resize(20); }, false, false},
                      HelloVariant{"OtherEtherType", [](Bytes& f) { f[13] = 0x06; }, false, false}),
    [](const ::testing::TestParamInfo<HelloVariant>& testInfo) { return testInfo.param.name; });

// Cut to 70 bytes, the frame ends before the 6-byte path that starts at 67. The read must fail and
// leave the path empty rather than partly filled.
TEST(VerevHello, ReadRefusesAPathBeyondTheFrame)
{
    Bytes frame = helloFrame();
    frame.resize(70);
    Verev::Hello hello;
    EXPECT_FALSE(Verev::readHello(UnknownPacket(frame.data(), frame.size()), hello));
    EXPECT_TRUE(hello.path.empty());
}

} // namespace
