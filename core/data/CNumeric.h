// Numbers that the C library writes and reads (printf, strtod, and libraries built on them)
// always use a decimal point. On Unix, Qt sets the C library's locale from the environment
// when the application object is made, so under a locale with a decimal comma those numbers
// would take a comma too. Numbers shown to the user take their separator from QLocale, which
// reads the environment itself and is not affected by either function here.
#pragma once

#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <locale.h>
#endif

namespace qelfmt {

// Sets the process's LC_NUMERIC to "C". Called right after the application object is made.
void keepCNumericLocale();

// For its lifetime, the calling thread's C library writes and reads numbers in the "C"
// locale whatever the process's locale is; the thread's other categories stay as they were.
class TCNumericScope
{
public:
    TCNumericScope();
    ~TCNumericScope();
    TCNumericScope(const TCNumericScope&) = delete;
    TCNumericScope& operator=(const TCNumericScope&) = delete;

private:
#if defined(Q_OS_UNIX)
    locale_t fLocale = locale_t(0);
    locale_t fPrevious = locale_t(0);
#endif
};

} // namespace qelfmt
