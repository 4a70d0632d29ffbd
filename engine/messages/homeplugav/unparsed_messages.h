#pragma once
// Answers the dispatcher recognises but whose fields nothing in this system decodes: their
// handlers get the plain fixed-length record (header accessors and bounded raw reads).

#include "engine/messages/homeplugav/record.h"

#include <cstdint>
#include <cstring>

namespace HomePlugAvMMEs {

namespace EncryptedPayload {
using CIndication = TRecord<1514>;
using CResponse = TRecord<23>;
} // namespace EncryptedPayload

namespace ThunderWriteMacMemory {
using CConfirm = TRecord<29>;
}
namespace ThunderStartMAC {
using CConfirm = TRecord<22>;
}
namespace ThunderGetNVMParams {
using CConfirm = TRecord<37>;
}
namespace ThunderLinkStatistics {
using CConfirm = TRecord<311>;
}
namespace ThunderFrameLoopback {
using CConfirm = TRecord<24>;
}
namespace ThunderSetKey {
using CConfirm = TRecord<21>;
}
namespace ThunderA059 {
using CConfirm = TRecord<277>;
}
namespace ThunderSetSDRAMConfig {
using CConfirm = TRecord<21>;
}
namespace ThunderHostAction {
using CIndication = TRecord<21>;
}
namespace ThunderToneMapCharacteristics {
using CConfirm = TRecord<603>;
}
namespace ThunderToneMapCharacteristicsV1 {
using CConfirm = TRecord<4844>;
}
namespace ThunderVsSlaveMembership {
using CConfirm = TRecord<21>;
}
namespace ThunderClassification {
using CConfirm = TRecord<31>;
}
namespace ThunderRxToneMapCharacteristics {
using CConfirm = TRecord<605>;
}
namespace ThunderRxToneMapCharacteristicsV1 {
using CConfirm = TRecord<4848>;
}
namespace ThunderA0A2 {
using CIndication = TRecord<28>;
}
namespace ThunderVsBandwidthLimiting {
using CConfirm = TRecord<21>;
}
namespace ThunderDiagnosticNetworkProbe {
using CConfirm = TRecord<1474>;
inline constexpr EntryList entries{23, 24, 29};
} // namespace ThunderDiagnosticNetworkProbe
namespace ThunderPowerLineLinkStatus {
using CConfirm = TRecord<22>;
}
namespace ThunderA0DD {
using CConfirm = TRecord<1509>;
// The entry count is a 32-bit big-endian value at `countOffset`.
inline constexpr EntryList entries{21, 25, 7};
} // namespace ThunderA0DD
namespace ThunderA0D1 {
using CConfirm = TRecord<215>;
inline constexpr EntryList entries{22, 23, 6};
} // namespace ThunderA0D1
namespace ThunderA09D {
using CConfirm = TRecord<25>;
}
namespace ThunderGetProperty {
using CConfirm = TRecord<1514>;
// A 32-bit value length, then the value.
constexpr std::size_t valueLengthOffset = 32;
constexpr std::size_t valueOffset = 36;
} // namespace ThunderGetProperty
namespace ThunderAccessLevelControl {
using CConfirm = TRecord<24>;
}
namespace ThunderGetWatchdogReport {
using CIndication = TRecord<1528>;
}
namespace ThunderReadFirmware {
using CConfirm = TRecord<1055>;
}
namespace PantherWriteAndExecuteApplet {
using CConfirm = TRecord<80>;
}
namespace PantherPibCustomization {
using CConfirm = TRecord<22>;
}
// The coexistence announcement of a G.hn device, broadcast in HomePlug AV form.
namespace SpiritHpavCoexDiscover {
using CIndication = TRecord<24>;
}

namespace SigmaSetPwd {
using CConfirm = TRecord<27>;
}
namespace SigmaReadMemWatchdog {
using CConfirm = TRecord<1056>;
}
namespace SigmaReadMemSDRAMSize {
using CConfirm = TRecord<34>;
}
namespace SigmaReadMemACLCData {
using CConfirm = TRecord<42>;
}
namespace SigmaReadMemStats {
using CConfirm = TRecord<152>;
}
namespace SigmaReadMemClearpath {
using CConfirm = TRecord<33>;
}
namespace SigmaReadMemSNR {
using CConfirm = TRecord<1200>;
}
namespace SigmaReadMemAGC {
using CConfirm = TRecord<756>;
}
namespace SigmaWriteMemSNR {
using CConfirm = TRecord<32>;
}
namespace SigmaWriteMem {
using CConfirm = TRecord<25>;
}
namespace Message8019 {
using CConfirm = TRecord<790>;
}
namespace SigmaGetStationList {
using CConfirm = TRecord<375>;
}
namespace SigmaGetInlList {
using CConfirm = TRecord<775>;
inline constexpr EntryList entries{24, 25, 15};
} // namespace SigmaGetInlList
namespace SigmaInitFlashRemoteUpgrade {
using CConfirm = TRecord<30>;
}
namespace SigmaDataDownload {
using CConfirm = TRecord<26>;
}
namespace SigmaFlashErase {
using CConfirm = TRecord<32>;
}
namespace SigmaFuufMemoryRw {
using CConfirm = TRecord<1540>;
}

namespace GigleAuthorize {
using CConfirm = TRecord<24>;
using CIndication = TRecord<24>;
} // namespace GigleAuthorize
namespace GigleFactoryReset {
using CConfirm = TRecord<23>;
}
namespace GigleGetDebug {
using CConfirm = TRecord<42>;
}
namespace GigleGetNewSta {
using CConfirm = TRecord<1524>;
// The first entry starts at the count byte itself.
inline constexpr EntryList entries{23, 23, 11};
} // namespace GigleGetNewSta
namespace GigleSetKey {
using CConfirm = TRecord<24>;
}
namespace GigleHdrCfgParamSet {
using CConfirm = TRecord<23>;
}
namespace GigleLinkStats {
using CConfirm = TRecord<163>;
}
namespace GigleGetToneInfo {
using CConfirm = TRecord<1180>;
}
namespace GigleChannelMonitor {
using CConfirm = TRecord<33>;
// 1530 bytes of the frame, then the real frame length as a 32-bit value in host order.
class CIndication : public TRecord<1534> {
public:
    static constexpr std::size_t frameBytes = 1530;
    using TRecord::TRecord;
    std::uint32_t storedFrameLength() const
    {
        std::uint32_t length = 0;
        std::memcpy(&length, data() + frameBytes, sizeof length);
        return length;
    }
};
} // namespace GigleChannelMonitor
namespace GigleUpgrade {
using CConfirm = TRecord<60>;
}
namespace GigleError {
using CConfirm = TRecord<24>;
}

} // namespace HomePlugAvMMEs
