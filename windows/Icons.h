// The program's one set of command icons, drawn in code: the same on every desktop, sharp at
// any size, and drawn in the text colour of the palette in force, so that they read in the
// light and in the dark style alike.
#pragma once

#include <QIcon>
#include <QStringList>

// The icon of a command by its name. The names follow the freedesktop icon naming where it
// has one ("document-open", "document-print", "edit-copy", "application-exit", ...); the
// rest name what they show ("device-read", "device-write", "clock", "objects", ...). An
// unknown name gives an icon without a picture. QIcon::name() gives the name back.
QIcon CommandIcon(const QString& name);

// Every name CommandIcon draws.
QStringList CommandIconNames();
