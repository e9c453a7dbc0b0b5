// Byte-exact structures shared by the instrument link, the archive file and the views, and
// the result as the program holds it. All multi-byte fields are little-endian; the
// structures are packed so that their bytes are exactly those on the wire and in files,
// padding included. A result's record, whose layout is its model's, is data/ResultCodec.h's.
#pragma once

#include "i18n/Lang.h"

#include <QList>
#include <QString>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

enum TQelType : uint8_t
{
    devUnknown = 0,
    dev12 = 1,
    dev13 = 2
};

#pragma pack(push, 1)

struct TQelDateTime
{
    int8_t Year; // year - 2000
    int8_t Month;
    int8_t Day;
    int8_t Hour;
    int8_t Minute;
};

struct TArchBase
{
    uint16_t Num;
    uint16_t AbsIndex;
    TQelDateTime DateTime;
};

struct TQelObject
{
    char Name[15];
};

struct TQelMaterial
{
    char Name[16];
    float A[2]; // b0, b1
};

struct TQelInfo
{
    uint8_t StrictVersion;
    uint8_t DevType;
    uint8_t DevVersion;
    uint16_t SerialNumber;
    uint8_t SoftVersion[10];
    uint8_t HardVersion[40];
    uint8_t MakeDate[10];
    uint8_t TypeFormula;
    uint8_t TypeSensor;
};

#pragma pack(pop)

static_assert(sizeof(TQelDateTime) == 5);
static_assert(sizeof(TArchBase) == 9);
static_assert(sizeof(TQelObject) == 15);
static_assert(sizeof(TQelMaterial) == 24);
static_assert(sizeof(TQelInfo) == 67);

static_assert(offsetof(TArchBase, AbsIndex) == 2);
static_assert(offsetof(TArchBase, DateTime) == 4);
static_assert(offsetof(TQelMaterial, A) == 16);
static_assert(offsetof(TQelInfo, SerialNumber) == 3);
static_assert(offsetof(TQelInfo, SoftVersion) == 5);
static_assert(offsetof(TQelInfo, HardVersion) == 15);
static_assert(offsetof(TQelInfo, MakeDate) == 55);
static_assert(offsetof(TQelInfo, TypeFormula) == 65);
static_assert(offsetof(TQelInfo, TypeSensor) == 66);

// The records are copied as raw bytes; the target must be little-endian like the instrument.
static_assert(std::endian::native == std::endian::little,
              "records are kept in the instrument's little-endian byte order");

constexpr int kMaterialCount = 20;
constexpr int kObjectCount = 20;
constexpr int kMatCfgSize = kMaterialCount * int(sizeof(TQelMaterial)); // 480
constexpr int kObjCfgSize = kObjectCount * int(sizeof(TQelObject));     // 300
static_assert(kMatCfgSize == 480 && kObjCfgSize == 300);

// The counters are 16-bit: the archive holds at most this many results.
constexpr int kMaxArchive = 65535;

// One result's values as its instrument's codec decodes them from the record
// (data/ResultCodec.h): what the program knows of a result, in no model's layout.
struct TResultValues
{
    uint16_t Num = 0;
    uint16_t AbsIndex = 0;
    TQelDateTime DateTime{};
    std::array<char, 15> Object{};       // windows-1251, zero-padded
    std::array<char, 16> Material{};     // windows-1251, zero-padded
    std::array<float, 2> Coefficients{}; // the material's b0, b1
    uint8_t MaterialId = 0;
    uint8_t MeasMode = 0;
    uint16_t SampleCount = 0;
    uint16_t SampleFreq = 0;
    uint16_t TestTime = 0;
    uint16_t StartCode = 0;
    uint16_t StopCode = 0;
    uint16_t AirCode = 0;
    float Temperature = 0;
    uint32_t Crc = 0;
    float M = 0;
    float H = 0;
    uint32_t W = 0;
    uint8_t SensorType = 0;
};

// One result in memory: its decoded values, its pressure samples (units of 10 Pa), the
// user's comment and the identity of the instrument that measured it (two instruments
// number their results each for itself, so the values alone do not say whose it is).
// The record the values came from is kept, private, exactly as received or loaded, for the
// codec alone: a result written again gives the same bytes, padding included.
class TCalcQEL
{
public:
    QList<uint16_t> Samples;
    QString UserComment;
    // DevType devUnknown: not known. Its model chose the codec that decoded the values: a
    // change of model decodes them again (RedecodeResult).
    TQelInfo Instrument{};

    // Whose it is: the instrument's model (which chose the codec) and serial number.
    TQelType model() const { return TQelType(Instrument.DevType); }
    uint16_t serial() const { return Instrument.SerialNumber; }
    const TQelInfo& instrument() const { return Instrument; }

    // What tells results apart: number, absolute index, date and time.
    TArchBase base() const { return {fValues.Num, fValues.AbsIndex, fValues.DateTime}; }
    uint16_t num() const { return fValues.Num; }
    uint16_t absIndex() const { return fValues.AbsIndex; }
    TQelDateTime dateTime() const { return fValues.DateTime; }
    // The object's and the material's names as stored: up to 15 bytes, windows-1251.
    QString objectName() const;
    QString materialName() const;
    // The stored names' bytes: 15 of the object, 16 of the material, zero-padded.
    const char* objectBytes() const { return fValues.Object.data(); }
    const char* materialBytes() const { return fValues.Material.data(); }
    uint8_t materialId() const { return fValues.MaterialId; }
    // 0: no h measured.
    uint8_t measMode() const { return fValues.MeasMode; }
    uint16_t sampleCount() const { return fValues.SampleCount; }
    // Samples per second.
    uint16_t sampleFreq() const { return fValues.SampleFreq; }
    // Seconds.
    uint16_t testTime() const { return fValues.TestTime; }
    // Pressure codes, units of 10 Pa.
    uint16_t startCode() const { return fValues.StartCode; }
    uint16_t stopCode() const { return fValues.StopCode; }
    // Atmospheric pressure, units of 10 Pa; airPressure() in a display unit.
    uint16_t airCode() const { return fValues.AirCode; }
    float airPressure(EPressureUnits unit) const;
    // °C, as stored; defined where finite.
    float temperature() const { return fValues.Temperature; }
    bool temperatureDefined() const;
    uint32_t crc() const { return fValues.Crc; }
    // m in s/cm³ as stored; mValue() as the table shows it: a value that is not finite is 0.
    float m() const { return fValues.M; }
    float mValue() const;
    // a = 1 / m in cm³/s, defined where the shown m is not 0.
    bool aDefined() const { return mValue() != 0.0f; }
    // h in cm as stored; defined only where it was measured (a mode with h) and finite.
    float h() const { return fValues.H; }
    bool hDefined() const;
    uint32_t w() const { return fValues.W; }
    uint8_t sensorType() const { return fValues.SensorType; }

    // Changes m; the codec writes it into the kept record.
    void setM(float v);

    // The same record, series, comment and instrument identity.
    friend bool operator==(const TCalcQEL& a, const TCalcQEL& b);

private:
    friend struct TResultCodec;
    // The record's bytes as the instrument's model lays them out (the size of the largest).
    std::array<char, 88> fRecord{};
    TResultValues fValues{};
};

struct TArchDupStat
{
    int32_t Duplicates = 0;
    int32_t Uniquie = 0;
    int32_t New = 0;

    bool operator==(const TArchDupStat&) const = default;
};

struct TArchLoadProgress
{
    int32_t Total = 0;
    int32_t Current = 0;
};

// How the last archive read went.
struct TArchReadOutcome
{
    int32_t Announced = 0;  // records the head reply announced
    int32_t Received = 0;   // records that arrived
    int32_t Incomplete = 0; // series that ended short of their SampleCount
    // The walk came to its end: not cut off by silence, busy, a disconnect, the archive
    // limit or a change of the results while it ran.
    bool Finished = false;
    bool complete() const { return Finished && Received == Announced && Incomplete == 0; }

    bool operator==(const TArchReadOutcome&) const = default;
};

// An instrument as one number: its model and serial number, which order instruments.
inline uint32_t InstrumentKey(const TQelInfo& info)
{
    return (uint32_t(info.DevType) << 16) | info.SerialNumber;
}
// Two identities name one instrument when model and serial number agree.
bool SameInstrument(const TQelInfo& a, const TQelInfo& b);
// The same 67 bytes.
bool SameIdentity(const TQelInfo& a, const TQelInfo& b);

// The display name of an identity in a language ("QEL-1.2 № A005"); empty for DevType 0.
QString DeviceDisplayName(const TQelInfo& info, TLang lang);

// Stored pressure code (units of 10 Pa) to the display unit, with the float32 steps the
// instrument's own software takes: code * 10 in float32, times the unit factor, to float32.
float ConvertPressure(EPressureUnits unit, uint16_t code);
