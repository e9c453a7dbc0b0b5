#include "CNumeric.h"

#include <clocale>

namespace qelfmt {

void keepCNumericLocale()
{
    std::setlocale(LC_NUMERIC, "C");
}

#if defined(Q_OS_UNIX)
TCNumericScope::TCNumericScope()
{
    // A copy of the thread's current locale with only its numbers replaced.
    const locale_t base = duplocale(uselocale(locale_t(0)));
    if (base == locale_t(0))
        return;
    fLocale = newlocale(LC_NUMERIC_MASK, "C", base);
    if (fLocale == locale_t(0)) {
        freelocale(base);
        return;
    }
    fPrevious = uselocale(fLocale);
}

TCNumericScope::~TCNumericScope()
{
    if (fLocale == locale_t(0))
        return;
    uselocale(fPrevious);
    freelocale(fLocale);
}
#else
// Elsewhere Qt leaves the C library's locale at "C".
TCNumericScope::TCNumericScope() = default;
TCNumericScope::~TCNumericScope() = default;
#endif

} // namespace qelfmt
