#include "ResultCodec.h"

#include <cstring>

namespace {

// Reads and writes a record of one layout. Fields go by memcpy: floats keep their bits, a
// NaN's payload included, and the padding between them is never touched.
struct ModelCodec
{
    qsizetype size;
    void (*decode)(const char* bytes, TResultValues& v);
    void (*encode)(const TResultValues& v, char* bytes);
};

void decodeQel1(const char* bytes, TResultValues& v)
{
    TArchQEL r;
    std::memcpy(&r, bytes, sizeof r);
    v.Num = r.Base.Num;
    v.AbsIndex = r.Base.AbsIndex;
    v.DateTime = r.Base.DateTime;
    std::memcpy(v.Object.data(), r.QelObj.Name, v.Object.size());
    std::memcpy(v.Material.data(), r.QelMat.Name, v.Material.size());
    std::memcpy(v.Coefficients.data(), r.QelMat.A, sizeof r.QelMat.A);
    v.MaterialId = r.MatID;
    v.MeasMode = r.MeasMode;
    v.SampleCount = r.SampleCount;
    v.SampleFreq = r.SampleFreq;
    v.TestTime = r.TestTime;
    v.StartCode = r.StartCode;
    v.StopCode = r.StopCode;
    v.AirCode = r.AirCode;
    std::memcpy(&v.Temperature, bytes + offsetof(TArchQEL, Temperature), sizeof v.Temperature);
    v.Crc = r.crc;
    std::memcpy(&v.M, bytes + offsetof(TArchQEL, M), sizeof v.M);
    std::memcpy(&v.H, bytes + offsetof(TArchQEL, H), sizeof v.H);
    v.W = r.W;
    v.SensorType = r.SensorType;
}

void encodeQel1(const TResultValues& v, char* bytes)
{
    TArchQEL r;
    std::memcpy(&r, bytes, sizeof r); // the padding as it was
    r.Base.Num = v.Num;
    r.Base.AbsIndex = v.AbsIndex;
    r.Base.DateTime = v.DateTime;
    std::memcpy(r.QelObj.Name, v.Object.data(), v.Object.size());
    std::memcpy(r.QelMat.Name, v.Material.data(), v.Material.size());
    std::memcpy(r.QelMat.A, v.Coefficients.data(), sizeof r.QelMat.A);
    r.MatID = v.MaterialId;
    r.MeasMode = v.MeasMode;
    r.SampleCount = v.SampleCount;
    r.SampleFreq = v.SampleFreq;
    r.TestTime = v.TestTime;
    r.StartCode = v.StartCode;
    r.StopCode = v.StopCode;
    r.AirCode = v.AirCode;
    r.crc = v.Crc;
    r.W = v.W;
    r.SensorType = v.SensorType;
    std::memcpy(bytes, &r, sizeof r);
    std::memcpy(bytes + offsetof(TArchQEL, Temperature), &v.Temperature, sizeof v.Temperature);
    std::memcpy(bytes + offsetof(TArchQEL, M), &v.M, sizeof v.M);
    std::memcpy(bytes + offsetof(TArchQEL, H), &v.H, sizeof v.H);
}

constexpr ModelCodec kQel1{qsizetype(sizeof(TArchQEL)), decodeQel1, encodeQel1};

// The codec of each model. Both models known today keep one layout; a result of no known
// model (a file that names no instrument) is read in it too.
const ModelCodec& codecOf(TQelType model)
{
    switch (model) {
    case dev12:
    case dev13:
    case devUnknown:
    default:
        return kQel1;
    }
}

} // namespace

static_assert(sizeof(TArchQEL) <= sizeof(TResultCodec::Record));

qsizetype ResultRecordSize(TQelType model)
{
    return codecOf(model).size;
}

bool DecodeResult(TQelType model, QByteArrayView bytes, TCalcQEL& into)
{
    const ModelCodec& c = codecOf(model);
    if (bytes.size() != c.size)
        return false;
    char* record = TResultCodec::record(into);
    std::memcpy(record, bytes.data(), size_t(c.size));
    c.decode(record, TResultCodec::values(into));
    return true;
}

QByteArray EncodeResult(const TCalcQEL& result)
{
    return QByteArray(TResultCodec::record(result), codecOf(result.model()).size);
}

void RedecodeResult(TCalcQEL& result)
{
    codecOf(result.model()).decode(TResultCodec::record(result), TResultCodec::values(result));
}

TArchQEL RecordOf(const TCalcQEL& result)
{
    TArchQEL r;
    std::memcpy(&r, TResultCodec::record(result), sizeof r);
    return r;
}

void SetRecord(TCalcQEL& result, const TArchQEL& record)
{
    DecodeResult(result.model(),
                 QByteArrayView(reinterpret_cast<const char*>(&record), sizeof record), result);
}

bool SameRecord(const TArchQEL& a, const TArchQEL& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SameRecord(const TCalcQEL& a, const TCalcQEL& b)
{
    // Bytes past a record's size are zero: the kept arrays compare whole.
    return std::memcmp(TResultCodec::record(a), TResultCodec::record(b),
                       sizeof(TResultCodec::Record)) == 0;
}

// Writes a changed m into the kept record, in the result's own layout.
void TCalcQEL::setM(float v)
{
    fValues.M = v;
    codecOf(model()).encode(fValues, fRecord.data());
}
