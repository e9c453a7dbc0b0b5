// The find bar over the results table: what to look for, and how many results show.
#pragma once

#include "i18n/Lang.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

class TFindBar : public QWidget
{
    Q_OBJECT
public:
    explicit TFindBar(QWidget* parent = nullptr);

    QLineEdit* edit() const { return fEdit; }
    QString text() const;
    // "12 of 60 results"
    void setCount(int shown, int total, TLang lang);
    QString countText() const;
    // Shows the bar with the text selected, ready to type over.
    void open();

signals:
    void findChanged(const QString& text);
    // Escape or the close button: the bar hides with its text cleared.
    void closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void close();
    QLineEdit* fEdit;
    QLabel* fCount;
    QToolButton* fClose;
};
