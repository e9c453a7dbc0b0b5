// A result as the library window suites file them: day `day` of March 2026, number `num`,
// of `object` with that m, a material "B25", a short series and an optional comment.
#pragma once

#include "data/QelTypes.h"
#include "data/ResultCodec.h"

#include <QString>
#include <cstring>

namespace testsupport {

inline void setName(char* field, int size, const QString& name)
{
    const QByteArray bytes = name.toLocal8Bit().left(size);
    std::memset(field, 0, size_t(size));
    std::memcpy(field, bytes.constData(), size_t(bytes.size()));
}

inline TCalcQEL libraryResult(int day, int num, const QString& object, float m,
                              const QString& comment = {})
{
    TCalcQEL r;
    TArchQEL a{};
    a.Base.Num = uint16_t(num);
    a.Base.AbsIndex = uint16_t(num);
    a.Base.DateTime = {26, 3, int8_t(day), 10, int8_t(num % 60)};
    setName(a.QelObj.Name, 15, object);
    setName(a.QelMat.Name, 16, QStringLiteral("B25"));
    a.QelMat.A[0] = 1.5f;
    a.MeasMode = 1;
    a.SampleCount = 4;
    a.SampleFreq = 1;
    a.AirCode = 10132;
    a.Temperature = 21.5f;
    a.M = m;
    a.H = 3.25f;
    SetRecord(r, a);
    for (int i = 0; i < 4; ++i)
        r.Samples.append(uint16_t(60000 - i * 7));
    r.UserComment = comment;
    return r;
}

} // namespace testsupport
