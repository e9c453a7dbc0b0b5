// Results for tests, benchmarks and the fuzz corpus, built field by field as the instrument
// lays out its record and decoded by the result's codec.
#pragma once

#include "data/Formats.h"
#include "data/QelTypes.h"
#include "data/ResultCodec.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstring>
#include <utility>

class TResultBuilder
{
public:
    // A zeroed record, or a copy of `from` to change.
    TResultBuilder() = default;
    explicit TResultBuilder(TCalcQEL from) : fR(std::move(from)), fA(RecordOf(fR)) {}

    TResultBuilder& number(uint16_t v)
    {
        fA.Base.Num = v;
        return *this;
    }
    TResultBuilder& absIndex(uint16_t v)
    {
        fA.Base.AbsIndex = v;
        return *this;
    }
    TResultBuilder& at(TQelDateTime v)
    {
        fA.Base.DateTime = v;
        return *this;
    }
    // Names as the user types them, in the instrument's code page, cut to the field.
    TResultBuilder& object(QStringView name) { return objectBytes(qelfmt::encodeName(name)); }
    TResultBuilder& material(QStringView name) { return materialBytes(qelfmt::encodeName(name)); }
    // Names as stored bytes: a name as long as its field has no terminating zero.
    TResultBuilder& objectBytes(QByteArrayView bytes)
    {
        return name(fA.QelObj.Name, sizeof fA.QelObj.Name, bytes);
    }
    TResultBuilder& materialBytes(QByteArrayView bytes)
    {
        return name(fA.QelMat.Name, sizeof fA.QelMat.Name, bytes);
    }
    // A material catalogue entry as the instrument keeps it: name and coefficients.
    TResultBuilder& materialEntry(QByteArrayView entry)
    {
        fA.QelMat = TQelMaterial{};
        std::memcpy(&fA.QelMat, entry.data(), std::min(sizeof(TQelMaterial), size_t(entry.size())));
        return *this;
    }
    TResultBuilder& coefficients(float b0, float b1)
    {
        fA.QelMat.A[0] = b0;
        fA.QelMat.A[1] = b1;
        return *this;
    }
    TResultBuilder& materialId(uint8_t v)
    {
        fA.MatID = v;
        return *this;
    }
    TResultBuilder& measMode(uint8_t v)
    {
        fA.MeasMode = v;
        return *this;
    }
    TResultBuilder& testTime(uint16_t v)
    {
        fA.TestTime = v;
        return *this;
    }
    TResultBuilder& codes(uint16_t start, uint16_t stop)
    {
        fA.StartCode = start;
        fA.StopCode = stop;
        return *this;
    }
    TResultBuilder& air(uint16_t code)
    {
        fA.AirCode = code;
        return *this;
    }
    TResultBuilder& temperature(float v)
    {
        fA.Temperature = v;
        return *this;
    }
    TResultBuilder& crc(uint32_t v)
    {
        fA.crc = v;
        return *this;
    }
    TResultBuilder& m(float v)
    {
        fA.M = v;
        return *this;
    }
    TResultBuilder& h(float v)
    {
        fA.H = v;
        return *this;
    }
    TResultBuilder& w(uint32_t v)
    {
        fA.W = v;
        return *this;
    }
    TResultBuilder& sensor(uint8_t v)
    {
        fA.SensorType = v;
        return *this;
    }
    // A byte in the trailing padding: files and the link must carry it unchanged.
    TResultBuilder& padding(uint8_t v)
    {
        fA.Pad2[1] = v;
        return *this;
    }
    // The series the record announces: its length and rate (samples per second).
    TResultBuilder& series(int sampleCount, int rate)
    {
        fA.SampleCount = uint16_t(sampleCount);
        fA.SampleFreq = uint16_t(rate);
        return *this;
    }
    // The samples held, independent of the count the record announces.
    TResultBuilder& samples(QList<uint16_t> held)
    {
        fR.Samples = std::move(held);
        return *this;
    }
    // `count` samples held, sample i being first + step * i.
    TResultBuilder& ramp(int count, uint16_t first, int step = 1)
    {
        fR.Samples.clear();
        fR.Samples.reserve(count);
        for (int i = 0; i < count; ++i)
            fR.Samples.append(uint16_t(first + step * i));
        return *this;
    }
    TResultBuilder& comment(QString text)
    {
        fR.UserComment = std::move(text);
        return *this;
    }

    TCalcQEL build() const
    {
        TCalcQEL r = fR;
        SetRecord(r, fA);
        return r;
    }
    operator TCalcQEL() const { return build(); }
    TArchQEL record() const { return fA; }

private:
    TResultBuilder& name(char* field, size_t size, QByteArrayView bytes)
    {
        std::memset(field, 0, size);
        std::memcpy(field, bytes.data(), std::min(size, size_t(bytes.size())));
        return *this;
    }

    TCalcQEL fR;
    TArchQEL fA{};
};

// A table of `rows` results as the benchmarks use it: numbered from 1, days, minutes, air
// pressures and m varying from row to row, h and t fixed, and `comment` on every tenth.
inline QList<TCalcQEL> TableResults(int rows, const QString& comment = {})
{
    QList<TCalcQEL> results;
    results.reserve(rows);
    for (int i = 0; i < rows; ++i)
        results.append(
            TResultBuilder()
                .number(uint16_t(i + 1))
                .at({24, int8_t(1 + i % 12), int8_t(1 + i % 28), int8_t(i % 24), int8_t(i % 60)})
                .air(uint16_t(10000 + i % 300))
                .temperature(20.5f)
                .m(0.5f + float(i % 100) / 100)
                .h(1.25f)
                .w(uint32_t(i % 9))
                .comment(i % 10 == 0 ? comment : QString()));
    return results;
}
