#pragma once
// HomePlugAvMMEs::CDispatcher recognises every HomePlug AV (0x88E1) and Gigle (0x8912) answer
// this system understands and hands it, as a fixed-length record, to one typed handler per
// message. The handlers do nothing here; tasks and the network monitor override what they need.
// Records live only during the handler call.

#include "engine/messages/homeplugav/gigle_messages.h"
#include "engine/messages/homeplugav/sigma_messages.h"
#include "engine/messages/homeplugav/thunder_device_control.h"
#include "engine/messages/homeplugav/thunder_identity.h"
#include "engine/messages/homeplugav/thunder_module_data.h"
#include "engine/messages/homeplugav/thunder_module_operation.h"
#include "engine/messages/homeplugav/thunder_network_info.h"
#include "engine/messages/homeplugav/unparsed_messages.h"
#include "engine/tasks/packet_receiver.h"

namespace HomePlugAvMMEs {

class CDispatcher : public IPacketDispatcher {
public:
    virtual ~CDispatcher() = default;

    // Claims every frame of the two EtherTypes addressed to `interfaceAddress` or to a group
    // address; frames that match no message go to onUnhandled.
    bool dispatch(const MacAddress& interfaceAddress, const IPacket& frame) override;

    // EtherType 0x88E1: standard, Thunder and Panther messages.
    virtual void onBridgingInformationConfirm(const MacAddress&, const BridgingInformation::CConfirm&) {}
    virtual void onEncryptedPayloadIndication(const MacAddress&, const EncryptedPayload::CIndication&) {}
    virtual void onEncryptedPayloadResponse(const MacAddress&, const EncryptedPayload::CResponse&) {}
    virtual void onStartPushButtonEncConfirm(const MacAddress&, const ThunderStartPushButtonEnc::CConfirm&) {}
    virtual void onThunderGetVersionConfirm(const MacAddress&, const ThunderGetVersion::CConfirm&) {}
    virtual void onThunderWriteMacMemoryConfirm(const MacAddress&, const ThunderWriteMacMemory::CConfirm&) {}
    virtual void onThunderStartMACConfirm(const MacAddress&, const ThunderStartMAC::CConfirm&) {}
    virtual void onThunderGetNVMParamsConfirm(const MacAddress&, const ThunderGetNVMParams::CConfirm&) {}
    virtual void onThunderResetDeviceConfirm(const MacAddress&, const ThunderResetDevice::CConfirm&) {}
    virtual void onThunderWriteModuleDataConfirm(const MacAddress&, const ThunderWriteModuleData::CConfirm&) {}
    virtual void onThunderReadModuleDataConfirm(const MacAddress&, const ThunderReadModuleData::CConfirm&) {}
    virtual void onThunderWriteModuleDataToNvramConfirm(const MacAddress&,
                                                        const ThunderWriteModuleDataToNvram::CConfirm&) {}
    virtual void onThunderLinkStatisticsConfirm(const MacAddress&, const ThunderLinkStatistics::CConfirm&) {}
    virtual void onThunderNetworkInfoConfirm(const MacAddress&, const ThunderNetworkInfo::CConfirm&) {}
    virtual void onThunderNetworkInfoV1Confirm(const MacAddress&, const ThunderNetworkInfoV1::CConfirm&) {}
    virtual void onThunderFrameLoopbackConfirm(const MacAddress&, const ThunderFrameLoopback::CConfirm&) {}
    virtual void onThunderSetKeyConfirm(const MacAddress&, const ThunderSetKey::CConfirm&) {}
    virtual void onThunderGetManufacturingStringConfirm(const MacAddress&,
                                                        const ThunderGetManufacturingString::CConfirm&) {}
    virtual void onThunderA059Confirm(const MacAddress&, const ThunderA059::CConfirm&) {}
    virtual void onThunderSetSDRAMConfigConfirm(const MacAddress&, const ThunderSetSDRAMConfig::CConfirm&) {}
    virtual void onThunderHostActionIndication(const MacAddress&, const ThunderHostAction::CIndication&) {}
    virtual void onThunderGetDeviceAttributesConfirm(const MacAddress&, const ThunderGetDeviceAttributes::CConfirm&) {}
    virtual void onThunderEthernetPhySettingsConfirm(const MacAddress&, const ThunderEthernetPhySettings::CConfirm&) {}
    virtual void onThunderToneMapCharacteristicsConfirm(const MacAddress&,
                                                        const ThunderToneMapCharacteristics::CConfirm&) {}
    virtual void onThunderToneMapCharacteristicsV1Confirm(const MacAddress&,
                                                          const ThunderToneMapCharacteristicsV1::CConfirm&) {}
    virtual void onThunderVsSlaveMembershipConfirm(const MacAddress&, const ThunderVsSlaveMembership::CConfirm&) {}
    virtual void onThunderResetToFactoryDefaultsConfirm(const MacAddress&,
                                                        const ThunderResetToFactoryDefaults::CConfirm&) {}
    virtual void onThunderClassificationConfirm(const MacAddress&, const ThunderClassification::CConfirm&) {}
    virtual void onThunderWriteModuleDataToNvramPTSConfirm(const MacAddress&,
                                                           const ThunderWriteModuleDataToNvramPTS::CConfirm&) {}
    virtual void onThunderRxToneMapCharacteristicsConfirm(const MacAddress&,
                                                          const ThunderRxToneMapCharacteristics::CConfirm&) {}
    virtual void onThunderRxToneMapCharacteristicsV1Confirm(const MacAddress&,
                                                            const ThunderRxToneMapCharacteristicsV1::CConfirm&) {}
    virtual void onThunderA0A2Indication(const MacAddress&, const ThunderA0A2::CIndication&) {}
    virtual void onThunderVsBandwidthLimitingConfirm(const MacAddress&, const ThunderVsBandwidthLimiting::CConfirm&) {}
    virtual void onThunderModuleOperationReadConfirm(const MacAddress&, const ThunderModuleOperationRead::CConfirm&) {}
    virtual void onThunderModuleOperationStartWriteSessionConfirm(
        const MacAddress&, const ThunderModuleOperationStartWriteSession::CConfirm&) {}
    virtual void onThunderModuleOperationWriteModuleConfirm(const MacAddress&,
                                                            const ThunderModuleOperationWriteModule::CConfirm&) {}
    virtual void onThunderModuleOperationCommitModulesConfirm(const MacAddress&,
                                                              const ThunderModuleOperationCommitModules::CConfirm&) {}
    virtual void onThunderDiagnosticNetworkProbeConfirm(const MacAddress&,
                                                        const ThunderDiagnosticNetworkProbe::CConfirm&) {}
    virtual void onThunderPowerLineLinkStatusConfirm(const MacAddress&, const ThunderPowerLineLinkStatus::CConfirm&) {}
    virtual void onThunderA0DDConfirm(const MacAddress&, const ThunderA0DD::CConfirm&) {}
    virtual void onThunderGPIOStateChangeConfirm(const MacAddress&, const ThunderGPIOStateChange::CConfirm&) {}
    virtual void onThunderGPIOStateChangeIndication(const MacAddress&, const ThunderGPIOStateChange::CIndication&) {}
    virtual void onThunderA0D1Confirm(const MacAddress&, const ThunderA0D1::CConfirm&) {}
    virtual void onThunderA09DConfirm(const MacAddress&, const ThunderA09D::CConfirm&) {}
    virtual void onThunderGetPropertyConfirm(const MacAddress&, const ThunderGetProperty::CConfirm&) {}
    virtual void onThunderAccessLevelControlConfirm(const MacAddress&, const ThunderAccessLevelControl::CConfirm&) {}
    virtual void onThunderGetWatchdogReportIndication(const MacAddress&, const ThunderGetWatchdogReport::CIndication&) {}
    virtual void onThunderReadFirmwareConfirm(const MacAddress&, const ThunderReadFirmware::CConfirm&) {}
    virtual void onPantherWriteAndExecuteAppletConfirm(const MacAddress&,
                                                       const PantherWriteAndExecuteApplet::CConfirm&) {}
    virtual void onPantherPibCustomizationConfirm(const MacAddress&, const PantherPibCustomization::CConfirm&) {}
    virtual void onSpiritHpavCoexDiscover(const MacAddress&, const SpiritHpavCoexDiscover::CIndication&) {}

    // EtherType 0x88E1: Sigma messages.
    virtual void onSigmaPingConfirm(const MacAddress&, const SigmaPing::CConfirm&) {}
    virtual void onSigmaSetPwdConfirm(const MacAddress&, const SigmaSetPwd::CConfirm&) {}
    virtual void onSigmaNetworkInfoConfirm(const MacAddress&, const SigmaNetworkInfo::CConfirm&) {}
    virtual void onSigmaReadMemWatchdogConfirm(const MacAddress&, const SigmaReadMemWatchdog::CConfirm&) {}
    virtual void onSigmaReadMemRxRatesConfirm(const MacAddress&, const SigmaReadMemRxRates::CConfirm&) {}
    virtual void onSigmaReadMemTxRatesConfirm(const MacAddress&, const SigmaReadMemTxRates::CConfirm&) {}
    virtual void onSigmaReadMemSDRAMSizeConfirm(const MacAddress&, const SigmaReadMemSDRAMSize::CConfirm&) {}
    virtual void onSigmaReadMemACLCDataConfirm(const MacAddress&, const SigmaReadMemACLCData::CConfirm&) {}
    virtual void onSigmaReadMemStatsConfirm(const MacAddress&, const SigmaReadMemStats::CConfirm&) {}
    virtual void onSigmaReadMemClearpathConfirm(const MacAddress&, const SigmaReadMemClearpath::CConfirm&) {}
    virtual void onSigmaReadMemSNRConfirm(const MacAddress&, const SigmaReadMemSNR::CConfirm&) {}
    virtual void onSigmaReadMemAGCConfirm(const MacAddress&, const SigmaReadMemAGC::CConfirm&) {}
    virtual void onSigmaWriteMemSNRConfirm(const MacAddress&, const SigmaWriteMemSNR::CConfirm&) {}
    virtual void onSigmaWriteMemConfirm(const MacAddress&, const SigmaWriteMem::CConfirm&) {}
    virtual void onSigmaFlashReadParamConfirm(const MacAddress&, const SigmaFlashReadParam::CConfirm&) {}
    virtual void onMessage8019(const MacAddress&, const Message8019::CConfirm&) {}
    virtual void onSigmaGetStationListConfirm(const MacAddress&, const SigmaGetStationList::CConfirm&) {}
    virtual void onSigmaGetInlListConfirm(const MacAddress&, const SigmaGetInlList::CConfirm&) {}
    virtual void onSigmaInitFlashRemoteUpgradeConfirm(const MacAddress&,
                                                      const SigmaInitFlashRemoteUpgrade::CConfirm&) {}
    virtual void onSigmaDataDownloadConfirm(const MacAddress&, const SigmaDataDownload::CConfirm&) {}
    virtual void onSigmaFlashEraseConfirm(const MacAddress&, const SigmaFlashErase::CConfirm&) {}
    virtual void onSigmaFuufMemoryRwConfirm(const MacAddress&, const SigmaFuufMemoryRw::CConfirm&) {}

    // EtherType 0x8912: Gigle messages.
    virtual void onGigleAuthorizeConfirm(const MacAddress&, const GigleAuthorize::CConfirm&) {}
    virtual void onGigleAuthorizeIndication(const MacAddress&, const GigleAuthorize::CIndication&) {}
    virtual void onGigleDiscoveryConfirm(const MacAddress&, const GigleDiscovery::CConfirm&) {}
    virtual void onGigleStaRestartConfirm(const MacAddress&, const GigleStaRestart::CConfirm&) {}
    virtual void onGigleFactoryResetConfirm(const MacAddress&, const GigleFactoryReset::CConfirm&) {}
    virtual void onGigleGetParamConfirm(const MacAddress&, const GigleGetParam::CConfirm&) {}
    virtual void onGigleGetDebugConfirm(const MacAddress&, const GigleGetDebug::CConfirm&) {}
    virtual void onGigleInfoConfirm(const MacAddress&, const GigleInfo::CConfirm&) {}
    virtual void onGigleNetworkInfoConfirm(const MacAddress&, const GigleNetworkInfo::CConfirm&) {}
    virtual void onGigleNetworkStatsConfirm(const MacAddress&, const GigleNetworkStats::CConfirm&) {}
    virtual void onGigleGetNewStaConfirm(const MacAddress&, const GigleGetNewSta::CConfirm&) {}
    virtual void onGigleSetKeyConfirm(const MacAddress&, const GigleSetKey::CConfirm&) {}
    virtual void onGigleSetParamConfirm(const MacAddress&, const GigleSetParam::CConfirm&) {}
    virtual void onGigleHdrCfgParamSetConfirm(const MacAddress&, const GigleHdrCfgParamSet::CConfirm&) {}
    virtual void onGigleLinkStatsConfirm(const MacAddress&, const GigleLinkStats::CConfirm&) {}
    virtual void onGigleGetToneInfoConfirm(const MacAddress&, const GigleGetToneInfo::CConfirm&) {}
    virtual void onGigleChannelMonitorConfirm(const MacAddress&, const GigleChannelMonitor::CConfirm&) {}
    virtual void onGigleChannelMonitorIndication(const MacAddress&, const GigleChannelMonitor::CIndication&) {}
    virtual void onGigleUpgradeConfirm(const MacAddress&, const GigleUpgrade::CConfirm&) {}
    virtual void onGigleErrorConfirm(const MacAddress&, const GigleError::CConfirm&) {}
    virtual void onGigleUkeCmdConfirm(const MacAddress&, const GigleUkeCmd::CConfirm&) {}

    // A frame of either EtherType that matches no message (or fails its consistency checks).
    virtual void onUnhandled(const MacAddress&, const IPacket&) {}
};

}  // namespace HomePlugAvMMEs
