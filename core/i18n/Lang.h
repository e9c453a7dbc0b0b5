// The language and the pressure unit of everything the program shows.
#pragma once

#include <QString>

enum TLang : int
{
    ruRU = 0,
    enUS = 1
};

enum EPressureUnits : int
{
    puKPa = 0,
    puATM = 1,
    puKgCm2 = 2,
    puMmRtSt = 3
};

// A stored number read back as a language or unit; anything out of range gives the first.
constexpr TLang LangFromInt(int v)
{
    return v == enUS ? enUS : ruRU;
}
constexpr EPressureUnits UnitFromInt(int v)
{
    return v >= puKPa && v <= puMmRtSt ? EPressureUnits(v) : puKPa;
}

// A text in both languages, UTF-8: the one way the program states a text it shows in
// either (messages, captions, the command line's texts).
struct TBiText
{
    const char* ru;
    const char* en;

    QString operator()(TLang lang) const { return QString::fromUtf8(lang == enUS ? en : ru); }
};
