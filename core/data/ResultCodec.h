// A result's record: the bytes each instrument model keeps a result in, on its link and in
// archive files, and the one way between them and the decoded result (TCalcQEL). Only the
// instrument link, the archive file, the library's storage of the original bytes, the
// stand-in instrument and tests read or write a record; everything else reads the result's
// accessors.
#pragma once

#include "QelTypes.h"

#include <QByteArray>
#include <QByteArrayView>

#pragma pack(push, 1)

// The record of the QEL-1.2 and QEL-1.3 (dev12, dev13), and of a result of no known model.
struct TArchQEL
{
    TArchBase Base;
    TQelObject QelObj;
    TQelMaterial QelMat;
    uint8_t MatID;
    uint8_t MeasMode;
    uint16_t SampleCount;
    uint16_t SampleFreq;
    uint16_t TestTime;
    uint16_t StartCode;
    uint16_t StopCode;
    uint16_t AirCode;
    uint8_t Pad1[2];
    float Temperature;
    uint32_t crc;
    float M;
    float H;
    uint32_t W;
    uint8_t SensorType;
    uint8_t Pad2[3];
};

#pragma pack(pop)

static_assert(sizeof(TArchQEL) == 88);
static_assert(offsetof(TArchQEL, QelObj) == 9);
static_assert(offsetof(TArchQEL, QelMat) == 24);
static_assert(offsetof(TArchQEL, MatID) == 48);
static_assert(offsetof(TArchQEL, MeasMode) == 49);
static_assert(offsetof(TArchQEL, SampleCount) == 50);
static_assert(offsetof(TArchQEL, SampleFreq) == 52);
static_assert(offsetof(TArchQEL, TestTime) == 54);
static_assert(offsetof(TArchQEL, StartCode) == 56);
static_assert(offsetof(TArchQEL, StopCode) == 58);
static_assert(offsetof(TArchQEL, AirCode) == 60);
static_assert(offsetof(TArchQEL, Pad1) == 62);
static_assert(offsetof(TArchQEL, Temperature) == 64);
static_assert(offsetof(TArchQEL, crc) == 68);
static_assert(offsetof(TArchQEL, M) == 72);
static_assert(offsetof(TArchQEL, H) == 76);
static_assert(offsetof(TArchQEL, W) == 80);
static_assert(offsetof(TArchQEL, SensorType) == 84);
static_assert(offsetof(TArchQEL, Pad2) == 85);

// The size of a model's record in bytes.
qsizetype ResultRecordSize(TQelType model);

// Decodes `bytes`, a record of `model`, into `into`, whose series, comment and instrument
// stay as they are. False, leaving `into` as it was, when they are not a record of that
// size.
bool DecodeResult(TQelType model, QByteArrayView bytes, TCalcQEL& into);
// The result's record: the bytes it was decoded from, with the values changed since.
QByteArray EncodeResult(const TCalcQEL& result);
// Decodes the kept record again by the result's model, for a result whose instrument came
// to be known after its record (an archive file names it after the results).
void RedecodeResult(TCalcQEL& result);

// The record in the layout of the models the program knows, for the link, the stand-in
// instrument and tests; SetRecord decodes it by the result's model.
TArchQEL RecordOf(const TCalcQEL& result);
void SetRecord(TCalcQEL& result, const TArchQEL& record);
template <typename Edit> void EditRecord(TCalcQEL& result, Edit&& edit)
{
    TArchQEL record = RecordOf(result);
    edit(record);
    SetRecord(result, record);
}

// Two records are the same when their 88 bytes are, padding included: that is what a file
// keeps, and a NaN equals itself.
bool SameRecord(const TArchQEL& a, const TArchQEL& b);
bool SameRecord(const TCalcQEL& a, const TCalcQEL& b);

// The codec's access to the result's kept record.
struct TResultCodec
{
    using Record = decltype(TCalcQEL::fRecord);
    static const char* record(const TCalcQEL& r) { return r.fRecord.data(); }
    static char* record(TCalcQEL& r) { return r.fRecord.data(); }
    static TResultValues& values(TCalcQEL& r) { return r.fValues; }
};
