// DeviceRec, one agent or one PRB sub-module of the Image Upgrade dialog's
// device table. The table is one movable global block of these records, one
// after another; it lives in this program only, so the record is a plain
// struct. The configuration-file field holds full paths (ROOTDIR and the
// paths a person picks, up to 259 characters); a name an agent reports keeps
// its 63-character rule where it is read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bootward {

constexpr std::size_t kMaxDevices = 161;
constexpr std::size_t kAgentCfgNameMax = 63;
constexpr std::size_t kCfgPathSize = 260;
constexpr std::size_t kObjectIdWords = 40;

// DeviceFamily.
constexpr std::int16_t kFamily46k = 0;
constexpr std::int16_t kFamily52k = 1;
constexpr std::int16_t kFamily74k = 3;
constexpr std::int16_t kFamilyPrb = 4;

// DeviceStatus.
constexpr std::int16_t kStatusNone = 0;
constexpr std::int16_t kStatusInProgress = 11;
constexpr std::int16_t kStatusFailed = 12;
constexpr std::int16_t kStatusSuccess = 13;
constexpr std::int16_t kStatusTimeout = 14;
constexpr std::int16_t kStatusDownload = 15;
constexpr std::int16_t kStatusScheduled = 16;

// The text shown for a status ("" for none and for unknown values).
const char* szStatusText(std::int16_t nStatus);

struct DeviceRec {
  std::uint16_t awObjectId[kObjectIdWords];
  std::uint8_t naAgent[11];
  std::uint8_t abMacAddr[6];
  char szHostName[27];
  std::int16_t nSlot;
  std::int16_t nModuleId;
  std::int16_t nMajorVer, nMinorVer, nMaintVer;
  std::int16_t nHwRev;
  char szCfgFile[kCfgPathSize];
  char szImageFile[64];
  char szTargetVer[10];
  char szModuleName[41];
  std::int16_t nFamily;
  std::int16_t nGrpIndx, nComIndx, nIfIndx;
  char szSerialNum[32];
  std::int16_t nValidFlag;
  std::int16_t nStatus;
  std::int16_t nModuleType;
  std::int16_t bCfgPresent;
  std::int16_t nSubRows;
  std::int16_t nSubIndx;
  std::int16_t bTwinBoot;
  std::int16_t nRebootMin;
};

}  // namespace bootward
