// The library window's "Requirements…": each object's lowest W grade and lowest m, as the
// library keeps them, listed, added, changed and removed in one dialog.
#pragma once

#include "data/Verdicts.h"
#include "i18n/Lang.h"

#include <QDialog>

class QLabel;
class QTableWidget;

class TRequirementsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TRequirementsDialog(TLang lang, QWidget* parent = nullptr);

    // One row per object, in the order of their names.
    void setRequirements(const TRequirements& requirements);
    // The rows as typed, those without a minimum left out. Only meaningful once check() holds.
    TRequirements requirements() const;
    // Whether every row reads: an object named once, minimums that are numbers of their kind.
    // The first cell that does not is made current and named in `why`.
    bool check(QString& why);

    QTableWidget* table() const { return fTable; }
    QLabel* problemLabel() const { return fProblem; }

public slots:
    // A new row, its object's name to be typed.
    void addRow();
    // Takes the selected rows away (the current one when none is selected).
    void removeRows();

private:
    void finish();
    void appendRow(const QString& object, const QString& w, const QString& m);

    TLang fLang;
    QTableWidget* fTable = nullptr;
    QLabel* fProblem = nullptr;
};
