// What a window shows as text, for tests that translate windows and compare.
#pragma once

#include "RecordingPrompter.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QStatusBar>
#include <QStringList>
#include <QWidget>

namespace testsupport {

// Every caption, title, tip and hint inside `window`, keyed by where it is shown.
inline QMap<QString, QString> windowTexts(QWidget* window)
{
    QMap<QString, QString> texts;
    texts.insert(QStringLiteral("title"), window->windowTitle());
    int n = 0;
    const auto key = [&n](const QObject* o, const char* what) {
        return QStringLiteral("%1 %2 %3").arg(++n).arg(o->objectName(), QLatin1String(what));
    };
    const auto inStatusBar = [](const QObject* o) {
        for (; o; o = o->parent())
            if (qobject_cast<const QStatusBar*>(o))
                return true;
        return false;
    };
    for (QObject* o : window->findChildren<QObject*>()) {
        // Status texts tell what happened, in the language of their moment.
        if (inStatusBar(o))
            continue;
        if (auto* a = qobject_cast<QAction*>(o)) {
            texts.insert(key(o, "text"), a->text());
            texts.insert(key(o, "tip"), a->toolTip());
        } else if (auto* m = qobject_cast<QMenu*>(o)) {
            texts.insert(key(o, "title"), m->title());
        } else if (auto* b = qobject_cast<QAbstractButton*>(o)) {
            texts.insert(key(o, "text"), b->text());
            texts.insert(key(o, "tip"), b->toolTip());
        } else if (auto* l = qobject_cast<QLabel*>(o)) {
            texts.insert(key(o, "text"), l->text());
            texts.insert(key(o, "tip"), l->toolTip());
        } else if (auto* g = qobject_cast<QGroupBox*>(o)) {
            texts.insert(key(o, "title"), g->title());
        } else if (auto* e = qobject_cast<QLineEdit*>(o)) {
            texts.insert(key(o, "hint"), e->placeholderText());
        }
    }
    return texts;
}

// The entries in which two collections of texts differ, for a failure's message.
inline QString textsDiff(const QMap<QString, QString>& a, const QMap<QString, QString>& b)
{
    QStringList out;
    for (auto it = a.cbegin(); it != a.cend(); ++it)
        if (b.value(it.key()) != it.value())
            out.append(it.key() + QStringLiteral(": ") + it.value() + QStringLiteral(" / ") +
                       b.value(it.key(), QStringLiteral("(none)")));
    for (auto it = b.cbegin(); it != b.cend(); ++it)
        if (!a.contains(it.key()))
            out.append(it.key() + QStringLiteral(": (none) / ") + it.value());
    return out.join(u'\n');
}

// A prompter that keeps the plain messages (the missing translations); the first-start
// question answers Russian.
class MessagePrompter : public TRecordingPrompter
{
public:
    MessagePrompter() { language = ruRU; }
};

} // namespace testsupport
