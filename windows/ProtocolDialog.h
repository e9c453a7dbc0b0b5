// Reports → "Test protocol…": the fields of a test protocol that the results do not give,
// the decision rule and each object's requirement. What it holds is remembered for the
// next protocol; the requirements come from the library where one is in use.
#pragma once

#include "data/ProtocolForm.h"
#include "i18n/Lang.h"

#include <QDialog>
#include <QList>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTableWidget;
class TDateField;

class TProtocolDialog : public QDialog
{
    Q_OBJECT
public:
    // What the user asked for on leaving with OK.
    enum class TOutcome
    {
        None,
        Pdf,
        Print,
    };

    explicit TProtocolDialog(TLang lang, QWidget* parent = nullptr);

    // Shows `form`, with one requirement row for each of `objects` (the objects of the
    // results the protocol covers), filled from the form's requirements.
    void setForm(const TProtocolForm& form, const QStringList& objects);
    // The form as typed; the requirements of the rows only, where one is set.
    TProtocolForm form() const;
    TOutcome outcome() const { return fOutcome; }

    // Whether the form may be issued: a number, a day of issue, days and minimums that read.
    // The first field that does not is marked and named in `why`.
    bool check(QString& why);

    QLineEdit* numberEdit() const { return fNumber; }
    QTableWidget* requirementsTable() const { return fRequirements; }
    QLabel* problemLabel() const { return fProblem; }

    // A minimum as typed into `out` (none for an empty text); false for a text that is
    // not one. A W grade is a whole number, "W" before it or not; an m is a number from 0
    // with a decimal point or a decimal comma.
    static bool readW(const QString& text, std::optional<uint32_t>& out);
    static bool readM(const QString& text, std::optional<double>& out);

private:
    void finish(TOutcome outcome);

    TLang fLang;
    TOutcome fOutcome = TOutcome::None;
    QLineEdit* fNumber = nullptr;
    QLineEdit* fReplaces = nullptr;
    QLineEdit* fCustomer = nullptr;
    QLineEdit* fContact = nullptr;
    QLineEdit* fSite = nullptr;
    QLineEdit* fMethod = nullptr;
    TDateField* fReceived = nullptr;
    TDateField* fIssued = nullptr;
    QLineEdit* fOperator = nullptr;
    QLineEdit* fAuthorisedBy = nullptr;
    QLineEdit* fFunction = nullptr;
    QLineEdit* fSampling = nullptr;
    QPlainTextEdit* fDeviations = nullptr;
    QComboBox* fRule = nullptr;
    QTableWidget* fRequirements = nullptr;
    QLabel* fProblem = nullptr;
};
