/*
 * A row over the results table made of a label, a search edit, a count of shown results and a
 * close button. Each text change is passed on as findChanged. Closing clears the text, hides the
 * bar and then emits closed.
 */
#include "FindBar.h"

#include "i18n/Messages.h"
#include "trans.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

TFindBar::TFindBar(QWidget* parent)
    : QWidget(parent), fEdit(new QLineEdit(this)), fCount(new QLabel(this)),
      fClose(new QToolButton(this))
{
    setObjectName(QStringLiteral("FindBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("Найти:"), this);
    label->setBuddy(fEdit);
    fEdit->setObjectName(QStringLiteral("FindEdit"));
    fEdit->setClearButtonEnabled(true);
    fEdit->setPlaceholderText(QStringLiteral("Объект, материал, комментарий"));
    fClose->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    fClose->setAutoRaise(true);
    fClose->setToolTip(QStringLiteral("Закрыть"));
    layout->addWidget(label);
    layout->addWidget(fEdit, 1);
    layout->addWidget(fCount);
    layout->addWidget(fClose);
    MarkComposed(fCount);
    connect(fEdit, &QLineEdit::textChanged, this, &TFindBar::findChanged);
    connect(fClose, &QToolButton::clicked, this, &TFindBar::close);
}

QString TFindBar::text() const
{
    return fEdit->text();
}

void TFindBar::setCount(int shown, int total, TLang lang)
{
    // MsgN picks the message's form by total, then %1 takes shown and %2 total. For example, 12
    // and 60 give "12 of 60 results".
    fCount->setText(MsgN(msgShownOf, total, lang).arg(shown).arg(total));
}

QString TFindBar::countText() const
{
    return fCount->text();
}

void TFindBar::open()
{
    show();
    fEdit->setFocus(Qt::ShortcutFocusReason);
    fEdit->selectAll();
}

void TFindBar::close()
{
    // Clearing first emits textChanged, and so findChanged with an empty text, when there was
    // text, before closed arrives.
    fEdit->clear();
    hide();
    emit closed();
}

void TFindBar::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Accepted here, Escape goes no further to the parent window.
        event->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
