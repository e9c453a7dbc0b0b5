// A day for a filter, typed or picked from a calendar; an empty field means any day.
#pragma once

#include "i18n/Lang.h"

#include <QDate>
#include <QString>
#include <QWidget>
#include <optional>

class QCalendarWidget;
class QFrame;
class QLineEdit;
class QToolButton;

class TDateField : public QWidget
{
    Q_OBJECT
public:
    explicit TDateField(QWidget* parent = nullptr);

    // The text as a day: dd.MM.yyyy (d.M.yy too), the form of the tables' dates, or
    // yyyy-MM-dd. An invalid QDate for an empty text (any day); nullopt for a text that
    // reads as no day.
    static std::optional<QDate> read(const QString& text);

    // The field's day as read() gives it.
    std::optional<QDate> date() const;
    // Shows the day in the tables' form; an invalid one empties the field.
    void setDate(const QDate& date);
    // Marks a text that reads as no day, keeping it as typed, with the `unreadable` text of
    // setTexts as its tip; false for such a text.
    bool check();
    bool marked() const { return fMarked; }

    // The texts in the window's language: the empty field's, the tip of an unreadable text
    // (%1: the text) and the calendar button's. The calendar names months and days in the language.
    void setTexts(TLang lang, const QString& any, const QString& unreadable,
                  const QString& calendar);

    QLineEdit* edit() const { return fEdit; }
    QToolButton* calendarButton() const { return fButton; }
    QCalendarWidget* calendar() const { return fCalendar; }
    // The calendar under the field, at the field's day, or at today's when it has none.
    void showCalendar();

signals:
    void returnPressed();

private:
    void mark(bool on);

    QLineEdit* fEdit = nullptr;
    QToolButton* fButton = nullptr;
    QFrame* fPopup = nullptr;
    QCalendarWidget* fCalendar = nullptr;
    QString fUnreadable;
    bool fMarked = false;
};
