#pragma once
// Every HomePlug AV and Gigle message HomePlugAvMMEs::CDispatcher hands to a handler, one entry
// per message, in handler order (which is also the order the dispatcher tries them in):
//   X(handler, record type, header form, MMTYPE, Sigma subtype, minimum frame length
//     [, further conditions [, consistency check]])
// The dispatcher declares its handlers from this list, the recognition tables are built from it,
// and test doubles override every handler through it. The conditions and checks name functions of
// the recognition tables; only they expand those arguments.

// EtherType 0x88E1: standard, Thunder and Panther messages.
#define HOMEPLUGAV_THUNDER_MESSAGES(X)                                                                                 \
    X(onBridgingInformationConfirm, BridgingInformation::CConfirm, Form::standard,                                     \
      confirmTypeOf(BridgingInformation::requestType), 0, 22, nullptr, bridgingAddressesReceived)                      \
    X(onEncryptedPayloadIndication, EncryptedPayload::CIndication, Form::standard, 0x6006, 0, 43,                      \
      encryptedPayloadIndication)                                                                                      \
    X(onEncryptedPayloadResponse, EncryptedPayload::CResponse, Form::standard, 0x6007, 0, 23)                          \
    X(onStartPushButtonEncConfirm, ThunderStartPushButtonEnc::CConfirm, Form::manufacturer,                            \
      confirmTypeOf(ThunderStartPushButtonEnc::requestType), 0, 23)                                                    \
    X(onThunderGetVersionConfirm, ThunderGetVersion::CConfirm, Form::vendorV0,                                         \
      confirmTypeOf(ThunderGetVersion::requestType), 0, 87)                                                            \
    X(onThunderWriteMacMemoryConfirm, ThunderWriteMacMemory::CConfirm, Form::vendorV0, 0xA005, 0, 29)                  \
    X(onThunderStartMACConfirm, ThunderStartMAC::CConfirm, Form::vendorV0, 0xA00D, 0, 22)                              \
    X(onThunderGetNVMParamsConfirm, ThunderGetNVMParams::CConfirm, Form::vendorV0, 0xA011, 0, 37)                      \
    X(onThunderResetDeviceConfirm, ThunderResetDevice::CConfirm, Form::vendorV0,                                       \
      confirmTypeOf(ThunderResetDevice::requestType), 0, 21)                                                           \
    X(onThunderWriteModuleDataConfirm, ThunderWriteModuleData::CConfirm, Form::vendorV0,                               \
      confirmTypeOf(ThunderWriteModuleData::requestType), 0, 29)                                                       \
    X(onThunderReadModuleDataConfirm, ThunderReadModuleData::CConfirm, Form::vendorV0,                                 \
      confirmTypeOf(ThunderReadModuleData::requestType), 0, 36, nullptr, readModuleDataReceived)                       \
    X(onThunderWriteModuleDataToNvramConfirm, ThunderWriteModuleDataToNvram::CConfirm, Form::vendorV0,                 \
      confirmTypeOf(ThunderWriteModuleDataToNvram::requestType), 0, 22)                                                \
    X(onThunderLinkStatisticsConfirm, ThunderLinkStatistics::CConfirm, Form::vendorV0, 0xA031, 0, 24, linkStatistics)  \
    X(onThunderNetworkInfoConfirm, ThunderNetworkInfo::CConfirm, Form::vendorV0,                                       \
      confirmTypeOf(ThunderNetworkInfo::requestType), 0, 39, countedEntries<ThunderNetworkInfo::stations>,             \
      (entriesInRecord<ThunderNetworkInfo::stations, ThunderNetworkInfo::CConfirm>))                                   \
    X(onThunderNetworkInfoV1Confirm, ThunderNetworkInfoV1::CConfirm, Form::vendorV1,                                   \
      confirmTypeOf(ThunderNetworkInfoV1::requestType), 0, 60, countedEntries<ThunderNetworkInfoV1::stations>,         \
      (entriesInRecord<ThunderNetworkInfoV1::stations, ThunderNetworkInfoV1::CConfirm>))                               \
    X(onThunderFrameLoopbackConfirm, ThunderFrameLoopback::CConfirm, Form::vendorV0, 0xA049, 0, 24)                    \
    X(onThunderSetKeyConfirm, ThunderSetKey::CConfirm, Form::vendorV0, 0xA051, 0, 21)                                  \
    X(onThunderGetManufacturingStringConfirm, ThunderGetManufacturingString::CConfirm, Form::vendorV0,                 \
      confirmTypeOf(ThunderGetManufacturingString::requestType), 0, 22)                                                \
    X(onThunderA059Confirm, ThunderA059::CConfirm, Form::vendorV0, 0xA059, 0, 22)                                      \
    X(onThunderSetSDRAMConfigConfirm, ThunderSetSDRAMConfig::CConfirm, Form::vendorV0, 0xA05D, 0, 21)                  \
    X(onThunderHostActionIndication, ThunderHostAction::CIndication, Form::vendorV0, 0xA062, 0, 21)                    \
    X(onThunderGetDeviceAttributesConfirm, ThunderGetDeviceAttributes::CConfirm, Form::vendorV0,                       \
      confirmTypeOf(ThunderGetDeviceAttributes::requestType), 0, 29)                                                   \
    X(onThunderEthernetPhySettingsConfirm, ThunderEthernetPhySettings::CConfirm, Form::vendorV0,                       \
      confirmTypeOf(ThunderEthernetPhySettings::requestType), 0, 25)                                                   \
    X(onThunderToneMapCharacteristicsConfirm, ThunderToneMapCharacteristics::CConfirm, Form::vendorV0, 0xA071, 0, 603) \
    X(onThunderToneMapCharacteristicsV1Confirm, ThunderToneMapCharacteristicsV1::CConfirm, Form::vendorV1, 0xA071, 0,  \
      0, toneMap<44>, (toneMapInRecord<44, ThunderToneMapCharacteristicsV1::CConfirm::recordLength>))                  \
    X(onThunderVsSlaveMembershipConfirm, ThunderVsSlaveMembership::CConfirm, Form::vendorV0, 0xA079, 0, 21)            \
    X(onThunderResetToFactoryDefaultsConfirm, ThunderResetToFactoryDefaults::CConfirm, Form::vendorV0,                 \
      confirmTypeOf(ThunderResetToFactoryDefaults::requestType), 0, 21)                                                \
    X(onThunderClassificationConfirm, ThunderClassification::CConfirm, Form::vendorV0, 0xA089, 0, 21)                  \
    X(onThunderWriteModuleDataToNvramPTSConfirm, ThunderWriteModuleDataToNvramPTS::CConfirm, Form::vendorV0,           \
      confirmTypeOf(ThunderWriteModuleDataToNvramPTS::requestType), 0, 22)                                             \
    X(onThunderRxToneMapCharacteristicsConfirm, ThunderRxToneMapCharacteristics::CConfirm, Form::vendorV0, 0xA091, 0,  \
      605)                                                                                                             \
    X(onThunderRxToneMapCharacteristicsV1Confirm, ThunderRxToneMapCharacteristicsV1::CConfirm, Form::vendorV1, 0xA091, \
      0, 0, toneMap<48>, (toneMapInRecord<48, ThunderRxToneMapCharacteristicsV1::CConfirm::recordLength>))             \
    X(onThunderA0A2Indication, ThunderA0A2::CIndication, Form::vendorV0, 0xA0A2, 0, 28)                                \
    X(onThunderVsBandwidthLimitingConfirm, ThunderVsBandwidthLimiting::CConfirm, Form::vendorV0, 0xA0A5, 0, 21)        \
    X(onThunderModuleOperationReadConfirm, ThunderModuleOperationRead::CConfirm, Form::moduleOperation, 0xA0B1, 0, 47, \
      moduleOperationRead)                                                                                             \
    X(onThunderModuleOperationStartWriteSessionConfirm, ThunderModuleOperationStartWriteSession::CConfirm,             \
      Form::moduleOperation, 0xA0B1, 0, 42, moduleOperationStartWriteSession)                                          \
    X(onThunderModuleOperationWriteModuleConfirm, ThunderModuleOperationWriteModule::CConfirm, Form::moduleOperation,  \
      0xA0B1, 0, 52, moduleOperationWriteModule)                                                                       \
    X(onThunderModuleOperationCommitModulesConfirm, ThunderModuleOperationCommitModules::CConfirm,                     \
      Form::moduleOperation, 0xA0B1, 0, 46, moduleOperationCommitModules)                                              \
    X(onThunderDiagnosticNetworkProbeConfirm, ThunderDiagnosticNetworkProbe::CConfirm, Form::vendorV0, 0xA0B5, 0, 24,  \
      countedEntries<ThunderDiagnosticNetworkProbe::entries>,                                                          \
      (entriesInRecord<ThunderDiagnosticNetworkProbe::entries, ThunderDiagnosticNetworkProbe::CConfirm>))              \
    X(onThunderPowerLineLinkStatusConfirm, ThunderPowerLineLinkStatus::CConfirm, Form::vendorV0, 0xA0B9, 0, 22)        \
    X(onThunderA0DDConfirm, ThunderA0DD::CConfirm, Form::vendorV0, 0xA0DD, 0, 25, a0ddEntries, a0ddInRecord)           \
    X(onThunderGPIOStateChangeConfirm, ThunderGPIOStateChange::CConfirm, Form::vendorV0,                               \
      confirmTypeOf(ThunderGPIOStateChange::requestType), 0, 26, countedEntries<ThunderGPIOStateChange::entries>)      \
    X(onThunderGPIOStateChangeIndication, ThunderGPIOStateChange::CIndication, Form::vendorV0,                         \
      ThunderGPIOStateChange::indicationType, 0, 26, countedEntries<ThunderGPIOStateChange::entries>)                  \
    X(onThunderA0D1Confirm, ThunderA0D1::CConfirm, Form::vendorV0, 0xA0D1, 0, 23,                                      \
      countedEntries<ThunderA0D1::entries>, (entriesInRecord<ThunderA0D1::entries, ThunderA0D1::CConfirm>))            \
    X(onThunderA09DConfirm, ThunderA09D::CConfirm, Form::vendorV0, 0xA09D, 0, 25)                                      \
    X(onThunderGetPropertyConfirm, ThunderGetProperty::CConfirm, Form::vendorV0, 0xA0F9, 0, 36, getPropertyValue,      \
      getPropertyInRecord)                                                                                             \
    X(onThunderAccessLevelControlConfirm, ThunderAccessLevelControl::CConfirm, Form::vendorV0, 0xA149, 0, 24)          \
    X(onThunderGetWatchdogReportIndication, ThunderGetWatchdogReport::CIndication, Form::vendorV0, 0xA02E, 0, 28)      \
    X(onThunderReadFirmwareConfirm, ThunderReadFirmware::CConfirm, Form::vendorV0, 0xA065, 0, 31)                      \
    X(onPantherWriteAndExecuteAppletConfirm, PantherWriteAndExecuteApplet::CConfirm, Form::vendorV0, 0xA099, 0, 80)    \
    X(onPantherPibCustomizationConfirm, PantherPibCustomization::CConfirm, Form::vendorV0, 0xA231, 0, 22)              \
    X(onSpiritHpavCoexDiscover, SpiritHpavCoexDiscover::CIndication, Form::coexDiscover, 0xA000, 0, 24, coexDiscover)

// EtherType 0x88E1: Sigma messages.
#define HOMEPLUGAV_SIGMA_MESSAGES(X)                                                                                   \
    X(onSigmaPingConfirm, SigmaPing::CConfirm, Form::sigma, confirmTypeOf(SigmaPing::requestType), 7, 51)              \
    X(onSigmaSetPwdConfirm, SigmaSetPwd::CConfirm, Form::sigma, 0xB001, 13, 27)                                        \
    X(onSigmaNetworkInfoConfirm, SigmaNetworkInfo::CConfirm, Form::sigma,                                              \
      confirmTypeOf(SigmaNetworkInfo::requestType), 24, 43)                                                            \
    X(onSigmaReadMemWatchdogConfirm, SigmaReadMemWatchdog::CConfirm, Form::sigma, 0xB001, 3, 0, watchdogAddress)       \
    X(onSigmaReadMemRxRatesConfirm, SigmaReadMemRxRates::CConfirm, Form::sigma,                                        \
      confirmTypeOf(SigmaReadMemRxRates::requestType), 3, 0, memoryAddress<SigmaMemory::rxRates>,                      \
      wholeRecordReceived<SigmaReadMemRxRates::CConfirm::recordLength>)                                                \
    X(onSigmaReadMemTxRatesConfirm, SigmaReadMemTxRates::CConfirm, Form::sigma,                                        \
      confirmTypeOf(SigmaReadMemTxRates::requestType), 3, 0, memoryAddress<SigmaMemory::txRates>,                      \
      wholeRecordReceived<SigmaReadMemTxRates::CConfirm::recordLength>)                                                \
    X(onSigmaReadMemSDRAMSizeConfirm, SigmaReadMemSDRAMSize::CConfirm, Form::sigma, 0xB001, 3, 0,                      \
      memoryAddress<SigmaMemory::sdramSize>)                                                                           \
    X(onSigmaReadMemACLCDataConfirm, SigmaReadMemACLCData::CConfirm, Form::sigma, 0xB001, 3, 0,                        \
      memoryAddress<SigmaMemory::aclcData>)                                                                            \
    X(onSigmaReadMemStatsConfirm, SigmaReadMemStats::CConfirm, Form::sigma, 0xB001, 3, 0,                              \
      memoryAddress<SigmaMemory::stats>)                                                                               \
    X(onSigmaReadMemClearpathConfirm, SigmaReadMemClearpath::CConfirm, Form::sigma, 0xB001, 3, 0,                      \
      memoryAddress<SigmaMemory::clearpath>)                                                                           \
    X(onSigmaReadMemSNRConfirm, SigmaReadMemSNR::CConfirm, Form::sigma, 0xB001, 3, 0, memoryAddress<SigmaMemory::snr>) \
    X(onSigmaReadMemAGCConfirm, SigmaReadMemAGC::CConfirm, Form::sigma, 0xB001, 3, 0, memoryAddress<SigmaMemory::agc>) \
    X(onSigmaWriteMemSNRConfirm, SigmaWriteMemSNR::CConfirm, Form::sigma, 0xB001, 5, 0,                                \
      memoryAddress<SigmaMemory::snrWrite>)                                                                            \
    X(onSigmaWriteMemConfirm, SigmaWriteMem::CConfirm, Form::sigma, 0xB001, 5, 25)                                     \
    X(onSigmaFlashReadParamConfirm, SigmaFlashReadParam::CConfirm, Form::sigma,                                        \
      confirmTypeOf(SigmaFlashReadParam::requestType), 10, 0, nullptr, flashParamValueReceived)                        \
    X(onMessage8019, Message8019::CConfirm, Form::standard, 0x8019, 0, 20)                                             \
    X(onSigmaGetStationListConfirm, SigmaGetStationList::CConfirm, Form::sigma, 0xB001, 26, 0)                         \
    X(onSigmaGetInlListConfirm, SigmaGetInlList::CConfirm, Form::sigma, 0xB001, 28, 0,                                 \
      countedEntries<SigmaGetInlList::entries>,                                                                        \
      (entriesInRecord<SigmaGetInlList::entries, SigmaGetInlList::CConfirm>))                                          \
    X(onSigmaInitFlashRemoteUpgradeConfirm, SigmaInitFlashRemoteUpgrade::CConfirm, Form::sigma, 0xA001, 20, 30)        \
    X(onSigmaDataDownloadConfirm, SigmaDataDownload::CConfirm, Form::sigma, 0xA001, 1, 26)                             \
    X(onSigmaFlashEraseConfirm, SigmaFlashErase::CConfirm, Form::sigma, 0xA001, 12, 32)                                \
    X(onSigmaFuufMemoryRwConfirm, SigmaFuufMemoryRw::CConfirm, Form::sigma, 0xA001, 10, 0)

// EtherType 0x8912: Gigle messages.
#define HOMEPLUGAV_GIGLE_MESSAGES(X)                                                                                  \
    X(onGigleAuthorizeConfirm, GigleAuthorize::CConfirm, Form::gigleOne, 0xA011, 0, 24)                               \
    X(onGigleAuthorizeIndication, GigleAuthorize::CIndication, Form::gigle, 0xA012, 0, 24)                            \
    X(onGigleDiscoveryConfirm, GigleDiscovery::CConfirm, Form::gigleOne, confirmTypeOf(GigleDiscovery::requestType),  \
      0, 25)                                                                                                          \
    X(onGigleStaRestartConfirm, GigleStaRestart::CConfirm, Form::gigleOne,                                            \
      confirmTypeOf(GigleStaRestart::requestType), 0, 0)                                                              \
    X(onGigleFactoryResetConfirm, GigleFactoryReset::CConfirm, Form::gigleOne, 0xA055, 0, 0)                          \
    X(onGigleGetParamConfirm, GigleGetParam::CConfirm, Form::gigle, confirmTypeOf(GigleGetParam::requestType), 0, 26, \
      nullptr, getParamValueReceived)                                                                                 \
    X(onGigleGetDebugConfirm, GigleGetDebug::CConfirm, Form::gigle, 0xA061, 0, 0)                                     \
    X(onGigleInfoConfirm, GigleInfo::CConfirm, Form::gigleOne, confirmTypeOf(GigleInfo::requestType), 0, 53,          \
      gigleInfo, gigleInfoInRecord)                                                                                   \
    X(onGigleNetworkInfoConfirm, GigleNetworkInfo::CConfirm, Form::gigleOne,                                          \
      confirmTypeOf(GigleNetworkInfo::requestType), 0, 24, countedEntries<GigleNetworkInfo::networks>,                \
      (entriesInRecord<GigleNetworkInfo::networks, GigleNetworkInfo::CConfirm>))                                      \
    X(onGigleNetworkStatsConfirm, GigleNetworkStats::CConfirm, Form::gigleOne,                                        \
      confirmTypeOf(GigleNetworkStats::requestType), 0, 24, countedEntries<GigleNetworkStats::stations>,              \
      (entriesInRecord<GigleNetworkStats::stations, GigleNetworkStats::CConfirm>))                                    \
    X(onGigleGetNewStaConfirm, GigleGetNewSta::CConfirm, Form::gigleOne, 0xA015, 0, 0,                                \
      countedEntries<GigleGetNewSta::entries>, (entriesInRecord<GigleGetNewSta::entries, GigleGetNewSta::CConfirm>))  \
    X(onGigleSetKeyConfirm, GigleSetKey::CConfirm, Form::gigleOne, 0xA019, 0, 24)                                     \
    X(onGigleSetParamConfirm, GigleSetParam::CConfirm, Form::gigle, confirmTypeOf(GigleSetParam::requestType), 0, 24) \
    X(onGigleHdrCfgParamSetConfirm, GigleHdrCfgParamSet::CConfirm, Form::gigle, 0xA07D, 0, 0)                         \
    X(onGigleLinkStatsConfirm, GigleLinkStats::CConfirm, Form::gigleOne, 0xA095, 0, 163)                              \
    X(onGigleGetToneInfoConfirm, GigleGetToneInfo::CConfirm, Form::gigleOne, 0xA091, 0, 1180)                         \
    X(onGigleChannelMonitorConfirm, GigleChannelMonitor::CConfirm, Form::gigleOne, 0xA041, 0, 33)                     \
    X(onGigleChannelMonitorIndication, GigleChannelMonitor::CIndication, Form::gigle, 0xA042, 0, 0)                   \
    X(onGigleUpgradeConfirm, GigleUpgrade::CConfirm, Form::gigle, 0xA051, 0, 60)                                      \
    X(onGigleErrorConfirm, GigleError::CConfirm, Form::gigle, 0xA069, 0, 24)                                          \
    X(onGigleUkeCmdConfirm, GigleUkeCmd::CConfirm, Form::gigle, confirmTypeOf(GigleUkeCmd::requestType), 0, 24)

// All of them, in handler order.
#define HOMEPLUGAV_MESSAGES(X)     \
    HOMEPLUGAV_THUNDER_MESSAGES(X) \
    HOMEPLUGAV_SIGMA_MESSAGES(X)   \
    HOMEPLUGAV_GIGLE_MESSAGES(X)
