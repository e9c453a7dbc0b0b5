/*
 * A date entry made of a line edit and a button that drops down a calendar in a popup frame. Text
 * is turned into a day by read(). Picking a day in the calendar writes it through setDate. Typing
 * clears the red mark, and the end of editing runs check(), which puts the mark back on a text
 * that reads as no day.
 */
#include "DateField.h"

#include <QCalendarWidget>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kShownForm = QStringLiteral("dd.MM.yyyy");

} // namespace

TDateField::TDateField(QWidget* parent) : QWidget(parent)
{
    fEdit = new QLineEdit;
    fEdit->setClearButtonEnabled(true);
    fButton = new QToolButton;
    fButton->setArrowType(Qt::DownArrow);
    fButton->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(fEdit, 1);
    layout->addWidget(fButton);
    setFocusProxy(fEdit);

    // A Qt::Popup frame closes itself on a click outside it, and as a child of the field it goes
    // with the field.
    fPopup = new QFrame(this, Qt::Popup);
    fPopup->setFrameShape(QFrame::StyledPanel);
    fCalendar = new QCalendarWidget;
    fCalendar->setFirstDayOfWeek(Qt::Monday);
    fCalendar->setGridVisible(true);
    auto* popupLayout = new QVBoxLayout(fPopup);
    popupLayout->setContentsMargins(1, 1, 1, 1);
    popupLayout->addWidget(fCalendar);

    connect(fButton, &QToolButton::clicked, this, &TDateField::showCalendar);
    connect(fCalendar, &QCalendarWidget::clicked, this, [this](QDate day) {
        fPopup->hide();
        setDate(day);
        fEdit->setFocus();
    });
    // activated (Enter or a double click) is forwarded to clicked, so keyboard picks close the
    // popup and set the day the same way.
    connect(fCalendar, &QCalendarWidget::activated, fCalendar, &QCalendarWidget::clicked);
    connect(fEdit, &QLineEdit::returnPressed, this, &TDateField::returnPressed);
    // The mark goes while the text is typed again and comes back, if need be, when it ends.
    connect(fEdit, &QLineEdit::textEdited, this, [this] { mark(false); });
    connect(fEdit, &QLineEdit::editingFinished, this, &TDateField::check);
}

std::optional<QDate> TDateField::read(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QDate();
    static const QRegularExpression dayFirst(
        QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4}|\\d{2})$"));
    static const QRegularExpression yearFirst(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    int year = 0, month = 0, day = 0;
    // "5.3.24" reads as day 5, month 3, year 2024, and "2024-03-05" gives the same day through the
    // second pattern.
    if (const auto m = dayFirst.match(t); m.hasMatch()) {
        day = m.captured(1).toInt();
        month = m.captured(2).toInt();
        year = m.captured(3).toInt();
        // The instrument keeps years from 2000 on.
        if (m.capturedLength(3) == 2)
            year += 2000;
    } else if (const auto m2 = yearFirst.match(t); m2.hasMatch()) {
        year = m2.captured(1).toInt();
        month = m2.captured(2).toInt();
        day = m2.captured(3).toInt();
    } else {
        return std::nullopt;
    }
    // The patterns check only digits, so "31.02.2024" matches but makes an invalid QDate and reads
    // as nullopt.
    const QDate d(year, month, day);
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

std::optional<QDate> TDateField::date() const
{
    return read(fEdit->text());
}

void TDateField::setDate(const QDate& date)
{
    fEdit->setText(date.isValid() ? date.toString(kShownForm) : QString());
    mark(false);
}

bool TDateField::check()
{
    const bool readable = date().has_value();
    mark(!readable);
    return readable;
}

void TDateField::mark(bool on)
{
    // The guard keeps repeated calls from resetting the palette and tip each time.
    if (on == fMarked)
        return;
    fMarked = on;
    // Half-transparent, so that it reads on the light and the dark palette alike.
    QPalette tinted = palette();
    tinted.setColor(QPalette::Base, QColor(230, 40, 40, 70));
    // An empty QPalette hands the edit back to the palette it inherits, light or dark.
    fEdit->setPalette(on ? tinted : QPalette());
    fEdit->setToolTip(on ? fUnreadable.arg(fEdit->text().trimmed()) : QString());
}

void TDateField::setTexts(TLang lang, const QString& any, const QString& unreadable,
                          const QString& calendar)
{
    fEdit->setPlaceholderText(any);
    fUnreadable = unreadable;
    // A marked field takes the new language's tip at once rather than at the next check.
    if (fMarked)
        fEdit->setToolTip(unreadable.arg(fEdit->text().trimmed()));
    fButton->setToolTip(calendar);
    fCalendar->setLocale(QLocale(lang == ruRU ? QLocale::Russian : QLocale::English));
}

void TDateField::showCalendar()
{
    const std::optional<QDate> typed = date();
    // An empty field gives an invalid QDate, so both an empty and an unreadable text open the
    // calendar at today.
    const QDate day = typed && typed->isValid() ? *typed : QDate::currentDate();
    fCalendar->setSelectedDate(day);
    fCalendar->setCurrentPage(day.year(), day.month());
    fPopup->adjustSize();
    // The popup is a top-level window, so the field's bottom-left corner is mapped to global
    // coordinates to open it just below.
    fPopup->move(mapToGlobal(QPoint(0, height())));
    fPopup->show();
    fCalendar->setFocus();
}
