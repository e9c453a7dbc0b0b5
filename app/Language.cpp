/*
 * Stores a new language and announces it, ignoring repeats.
 */
#include "Language.h"

void TLanguage::set(TLang lang)
{
    if (lang == fLang)
        return;
    fLang = lang;
    emit changed(lang);
}
