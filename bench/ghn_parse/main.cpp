// Measures the G.hn, HomePlug 1.0 and Verev codecs:
//  1. an encrypted LCMP read confirmation carrying the twelve parameters the network monitor reads,
//     through GhnMMs::CDispatcher with a handler that decrypts and parses it (frames per second);
//  2. LCMP read requests for those twelve names built per second (key derivation and encryption);
//  3. an Int51 NetStat answer through HomePlugMMEs::CDispatcher, stations read (frames per second);
//  4. a Verev Hello through Verev::CDispatcher, fields read (frames per second).
// Usage: bench_ghn_parse [seconds per measurement, default 1]

#include "bench/support/byte_frame.h"
#include "bench/support/steps_per_second.h"
#include "engine/messages/GhnMMs.h"
#include "engine/messages/ghn/lcmp_cipher.h"
#include "engine/messages/HomePlugMMEs.h"
#include "engine/messages/Verev.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Steps between two looks at the clock.
constexpr int batch = 64;

// Every frame built below goes from device to local, and every dispatch call in main passes local
// as its first argument.
const MacAddress local{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}};
const MacAddress device{{0x00, 0x13, 0x9D, 0xAA, 0xBB, 0xCC}};

// The same twelve names go into the encrypted confirmation and into every measured read request,
// and their count is printed with both figures.
const std::vector<std::string> monitorNames = {"SYSTEM.PRODUCTION.PRODUCT_CLASS",
                                               "SYSTEM.PRODUCTION.DEVICE_MANUFACTURER",
                                               "SYSTEM.PRODUCTION.DEVICE_NAME",
                                               "SYSTEM.GENERAL.FW_VERSION",
                                               "NODE.GENERAL.DEVICE_NAME",
                                               "DIDMNG.GENERAL.MACS",
                                               "DIDMNG.GENERAL.TX_BPS",
                                               "DIDMNG.GENERAL.RX_BPS",
                                               "TCPIP.IPV4.IP_ADDRESS",
                                               "BFT.GENERAL.LOCAL_MACS",
                                               "NODE.GENERAL.DOMAIN_MASTER_MAC_ADDR",
                                               "NELVIK.GENERAL.FEATURES"};

// Writes the low 16 bits of value, low byte first, and drops any higher bits; 0x1234 gives 0x34
// then 0x12.
void appendLe16(Bytes& bytes, std::size_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// A read confirmation with a 24-byte value per parameter, encrypted with the default password.
ByteFrame readConfirmation()
{
    // Plaintext block of confirm entries, built first and encrypted whole once every entry and the
    // trailer are in.
    Bytes block;
    for (const std::string& name : monitorNames) {
        const Bytes value(24, 0x41);
        block.push_back(GhnMMs::LCMP::readConfirmEntry);
        // The entry length counts every byte after itself: 2-byte name length, 2 tag bytes, the
        // name, 2-byte value length, 2 tag bytes and the value. For TCPIP.IPV4.IP_ADDRESS that is
        // 21 + 24 + 8 = 53.
        appendLe16(block, name.size() + value.size() + 8);
        // The name length includes its two tag bytes, so a 21-character name gives 23; the value
        // length below likewise gives 24 + 2 = 26.
        appendLe16(block, name.size() + 2);
        block.insert(block.end(), {0x01, 0x0A});
        block.insert(block.end(), name.begin(), name.end());
        appendLe16(block, value.size() + 2);
        block.insert(block.end(), {0x00, 0x0A});
        block.insert(block.end(), value.begin(), value.end());
    }
    block.insert(block.end(), {0x26, 0x00, 0x00});
    // Pads with zeros up to the next multiple of 8. A block whose size is already a multiple of 8
    // still gains eight bytes: 601 becomes 608, and 608 becomes 616.
    block.resize(block.size() + 8 - block.size() % 8, 0);
    // Encrypted with the same password that CGhnReader decrypts with; a mismatch would make every
    // confirmation parse to nothing.
    GhnMMs::LCMP::encryptBlock(GhnMMs::defaultLcmpPassword, block);

    Bytes payload = {0x00, 0x05, 0x00, 0x9D, 0x13, 0x00, 0x00, 0x00, 0x20};
    // Length of what follows it: the single zero byte pushed next plus the encrypted block.
    appendLe16(payload, 1 + block.size());
    payload.push_back(0x00);
    payload.insert(payload.end(), block.begin(), block.end());
    // following is the payload size plus five. Its low byte goes into byte 14, and its upper bits
    // are combined with 0x10 in byte 15; 700 (0x2BC) gives 0xBC and 0x12.
    const std::size_t following = 5 + payload.size();
    // 27-byte header, zero wherever it is not set below, with local as destination and device as
    // source.
    Bytes frame(27, 0);
    local.copyTo(frame.data());
    device.copyTo(frame.data() + 6);
    frame[12] = 0x22;
    frame[13] = 0xE3;
    frame[14] = static_cast<std::uint8_t>(following);
    frame[15] = static_cast<std::uint8_t>(0x10 | following >> 8);
    frame[16] = 0x16;
    frame[21] = 0x10;
    frame[22] = 3;
    frame[25] = 0x09;
    frame[26] = 0x12;
    frame.insert(frame.end(), payload.begin(), payload.end());
    return ByteFrame(frame);
}

ByteFrame int51NetStat()
{
    // 204 zeroed bytes. Eight 12-byte records start at offset 24, each with a distinct nonzero
    // byte at record offset 5 and 0x50 at offset 6.
    Bytes frame(204, 0);
    local.copyTo(frame.data());
    device.copyTo(frame.data() + 6);
    frame[12] = 0x88;
    frame[13] = 0x7B;
    frame[14] = 0x01;
    frame[15] = 0x1A;
    frame[16] = 0xBB;
    for (std::size_t i = 0; i < 8; ++i) {
        frame[24 + 12 * i] = 0x00;
        frame[24 + 12 * i + 5] = static_cast<std::uint8_t>(i + 1);
        frame[24 + 12 * i + 6] = 0x50;
    }
    return ByteFrame(frame);
}

// A Hello without UDP checksum (the IPv4 header checksum is filled in).
ByteFrame verevHello()
{
    Bytes frame = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x08, 0x00, 0x45,
                   0x00, 0x00, 0x3B, 0x12, 0x34, 0x00, 0x00, 0x40, 0x11, 0x00, 0x00, 0xC0, 0xA8, 0x01, 0x32,
                   0xFF, 0xFF, 0xFF, 0xFF, 0x3C, 0x70, 0x3C, 0x70, 0x00, 0x27, 0x00, 0x00, 0x8B, 0x30, 0xB6,
                   0x01, 0x00, 0x01, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F, 0x90, 0x00,
                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, '/',  'a',  'u',  'd',  'i',  'o'};
    // The header checksum field at bytes 24 and 25 is still zero here. Complementing the ones'
    // complement sum of the 20 bytes after the 14-byte Ethernet header therefore gives the value
    // that makes the header verify. It is stored high byte first.
    const auto checksum = static_cast<std::uint16_t>(~Verev::onesComplementSum({frame.data() + 14, 20}));
    frame[24] = static_cast<std::uint8_t>(checksum >> 8);
    frame[25] = static_cast<std::uint8_t>(checksum);
    return ByteFrame(frame);
}

class CGhnReader : public GhnMMs::CDispatcher {
public:
    void onLcmpReadConfirm(const MacAddress&, const IPacket& copy) override
    {
        // Adds the number of entries decoded with the password the frame was encrypted with. If
        // decryption or parsing fails, the count stays at zero and main fails the run.
        parameters +=
            GhnMMs::LCMP::parseConfirm(copy, GhnMMs::defaultLcmpPassword, GhnMMs::LCMP::readConfirmEntry).size();
    }
    std::uint64_t parameters = 0;
};

class CHomePlugReader : public HomePlugMMEs::CDispatcher {
public:
    void onInt51NetStatConfirm(const MacAddress&, const IPacket& copy) override
    {
        // The rate figures of the stations read are summed, so the final check in main can tell
        // whether any station came out of the frame.
        std::vector<HomePlugMMEs::Int51NetStat::Station> stations;
        HomePlugMMEs::Int51NetStat::readStations(copy, stations);
        for (const auto& station : stations)
            checksum += station.rateFigure;
    }
    std::uint64_t checksum = 0;
};

class CVerevReader : public Verev::CDispatcher {
public:
    void onVerevHello(const MacAddress&, const IPacket& copy) override
    {
        Verev::Hello hello;
        // Port plus path length (6 for /audio) is added only when readHello accepts the frame.
        if (Verev::readHello(copy, hello))
            checksum += hello.port + hello.path.size();
    }
    std::uint64_t checksum = 0;
};

} // namespace

int main(int argc, char** argv)
{
    // Seconds per measurement; atof yields 0 for text it cannot read.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;

    const ByteFrame confirmation = readConfirmation();
    CGhnReader ghn;
    // Each step dispatches the same prebuilt frame, so building the frame is not timed, only
    // dispatching, decrypting and parsing it.
    const double lcmpRate = stepsPerSecond(seconds, batch, [&] { ghn.dispatch(local, confirmation); });
    std::printf("LCMP read confirmation (%zu bytes, %zu parameters, decrypt + parse): %.0f frames/s\n",
                confirmation.size(), monitorNames.size(), lcmpRate);

    std::size_t requestSize = 0;
    const double requestRate = stepsPerSecond(seconds, batch, [&] {
        // Each step builds a complete request, key derivation and encryption included; the size of
        // the last one is kept for the printed line.
        requestSize = GhnMMs::LCMP::Read::CRequest(device, local, GhnMMs::defaultLcmpPassword, monitorNames).size();
    });
    std::printf("LCMP read request (%zu bytes, %zu names, key + encrypt): %.0f requests/s\n", requestSize,
                monitorNames.size(), requestRate);

    const ByteFrame netStat = int51NetStat();
    CHomePlugReader homePlug;
    std::printf("Int51 NetStat answer (204 bytes, 15 stations): %.0f frames/s\n",
                stepsPerSecond(seconds, batch, [&] { homePlug.dispatch(local, netStat); }));

    const ByteFrame hello = verevHello();
    CVerevReader verev;
    std::printf("Verev Hello (%zu bytes): %.0f frames/s\n", hello.size(),
                stepsPerSecond(seconds, batch, [&] { verev.dispatch(local, hello); }));

    // Checked only after all rates are printed. A counter left at zero means its handler never got
    // usable data out of its frame, so the printed rate measured a rejection.
    if (ghn.parameters == 0 || homePlug.checksum == 0 || verev.checksum == 0) {
        std::fprintf(stderr, "a decoder rejected its benchmark frame\n");
        return 1;
    }
    return 0;
}
