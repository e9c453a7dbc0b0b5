// The language the program speaks. Each window follows it from the moment it is made, so a
// change reaches every one of them at once, and none is told by hand before it is shown.
#pragma once

#include "i18n/Lang.h"

#include <QObject>

class TLanguage : public QObject
{
    Q_OBJECT
public:
    explicit TLanguage(QObject* parent = nullptr) : QObject(parent) {}

    TLang lang() const { return fLang; }
    // `changed` goes out only when the language differs from the one in force.
    void set(TLang lang);

signals:
    void changed(TLang lang);

private:
    TLang fLang = ruRU;
};

// `window` takes the language in force now and each later one, for as long as it lives.
template <class TWindow> TWindow* FollowLanguage(TLanguage& language, TWindow* window)
{
    window->ApplyLanguage(language.lang());
    QObject::connect(&language, &TLanguage::changed, window, &TWindow::ApplyLanguage);
    return window;
}
