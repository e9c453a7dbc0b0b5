// What the files of the main window share inside it: its fixed texts and sizes, and the
// drawn pieces of its menus.
#pragma once

#include "i18n/Lang.h"

#include <QIcon>
#include <QList>
#include <QPalette>
#include <QString>

namespace mainwindow {

inline const QString kDarkSkin = QStringLiteral("Fusion (dark)");
inline const QString kAppTitle = QStringLiteral("QEL-1.Connect");
// The detail panel gives way to the table down to this width; the table keeps at least
// kMinTableWidth when the user widens the panel.
inline constexpr int kMinDetailWidth = 220;
inline constexpr int kMinTableWidth = 200;
// The results table's Object and Material columns take the spare width.
inline const QList<int> kStretchColumns{4, 5};

QPalette darkPalette();
// The flag of a language: the Russian tricolour, the cross of England.
QIcon langIcon(TLang lang);
// A command's icon, drawn.
QIcon icon(const char* name);

} // namespace mainwindow
