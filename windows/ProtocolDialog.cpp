/*
 * A dialog that gathers the protocol fields the results do not give, plus a decision rule and
 * per-object minimums. The constructor builds the form rows through two local helpers, an empty
 * requirements table, a problem label and three buttons. setForm fills the widgets and form()
 * reads them back trimmed. The PDF and Print buttons go through finish, which runs check and
 * accepts only a form that passes, recording which button was pressed in fOutcome. The static
 * parsers readW and readM are shared by form() and check, so the values that validate are the same
 * ones that get read.
 */
#include "ProtocolDialog.h"

#include "windows/DateField.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr TBiText kTitle{"Протокол испытаний", "Test protocol"};
constexpr TBiText kNumber{"&Номер протокола:", "Protocol &number:"};
constexpr TBiText kReplaces{"&Заменяет протокол №:", "&Replaces protocol No.:"};
constexpr TBiText kCustomer{"&Заказчик:", "&Customer:"};
constexpr TBiText kContact{"Контакты за&казчика:", "Customer's c&ontact:"};
constexpr TBiText kSite{"&Место испытаний:", "&Place of testing:"};
constexpr TBiText kMethod{"Ме&тод:", "&Method:"};
constexpr TBiText kReceived{"Дата по&лучения объектов:", "Items r&eceived on:"};
constexpr TBiText kIssued{"Дата в&ыпуска:", "&Issued on:"};
constexpr TBiText kOperator{"Испытания п&ровёл:", "Tests made &by:"};
constexpr TBiText kAuthorised{"&Утвердил:", "&Authorised by:"};
constexpr TBiText kFunction{"Должност&ь:", "F&unction:"};
constexpr TBiText kSampling{"План о&тбора:", "Sampling p&lan:"};
constexpr TBiText kDeviations{"Отступ&ления от метода:", "&Deviations from the method:"};
constexpr TBiText kRule{"Пра&вило решения:", "Decision r&ule:"};
constexpr TBiText kEach{"каждый результат", "each result"};
constexpr TBiText kMean{"среднее m", "mean m"};
constexpr TBiText kObject{"Объект", "Object"};
constexpr TBiText kMinW{"Мин. марка W", "Min. W grade"};
constexpr TBiText kMinM{"Мин. m, с/см³", "Min. m, s/cm³"};
constexpr TBiText kPdf{"Сохранить &PDF...", "Save &PDF..."};
constexpr TBiText kPrint{"&Печать...", "&Print..."};
constexpr TBiText kCancel{"Отмена", "Cancel"};
constexpr TBiText kAny{"не указана", "not stated"};
constexpr TBiText kUnreadable{"«%1» не читается как дата", "\"%1\" does not read as a day"};
constexpr TBiText kCalendar{"Календарь", "Calendar"};
constexpr TBiText kNeedNumber{"Укажите номер протокола.", "Give the protocol a number."};
constexpr TBiText kNeedIssued{"Укажите дату выпуска.", "Give the day of issue."};
constexpr TBiText kBadDay{"Дата не читается.", "A day does not read."};
constexpr TBiText kBadW{"Марка W объекта «%1» — целое число (например 6 или W6).",
                        "The W grade of \"%1\" is a whole number (such as 6 or W6)."};
constexpr TBiText kBadM{"m объекта «%1» — число не меньше 0.",
                        "The m of \"%1\" is a number from 0."};

// Formats a minimum m with one decimal, using a comma in Russian: 0.5 shows as "0,5". readM
// accepts the comma, so the shown text reads back.
QString mText(double v, TLang lang)
{
    QString s = QString::number(v, 'f', 1);
    if (lang == ruRU)
        s.replace(u'.', u',');
    return s;
}

} // namespace

TProtocolDialog::TProtocolDialog(TLang lang, QWidget* parent) : QDialog(parent), fLang(lang)
{
    setObjectName(QStringLiteral("ProtocolDialog"));
    setWindowTitle(kTitle(lang));
    auto* fields = new QFormLayout;
    // Makes a line edit owned by the dialog, gives it an object name, and adds it as a row under
    // the translated caption, whose "&" marks the mnemonic.
    const auto line = [&](const TBiText& caption, const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        fields->addRow(caption(lang), e);
        return e;
    };
    // A date row is a TDateField given its texts for an empty day, an unreadable day and the
    // calendar, in the dialog's language.
    const auto day = [&](const TBiText& caption, const char* name) {
        auto* d = new TDateField(this);
        d->setObjectName(QLatin1String(name));
        d->setTexts(lang, kAny(lang), kUnreadable(lang), kCalendar(lang));
        fields->addRow(caption(lang), d);
        return d;
    };
    fNumber = line(kNumber, "ProtocolNumber");
    fReplaces = line(kReplaces, "ProtocolReplaces");
    fCustomer = line(kCustomer, "ProtocolCustomer");
    fContact = line(kContact, "ProtocolContact");
    fSite = line(kSite, "ProtocolSite");
    fMethod = line(kMethod, "ProtocolMethod");
    fReceived = day(kReceived, "ProtocolReceived");
    fIssued = day(kIssued, "ProtocolIssued");
    fOperator = line(kOperator, "ProtocolOperator");
    fAuthorisedBy = line(kAuthorised, "ProtocolAuthorisedBy");
    fFunction = line(kFunction, "ProtocolFunction");
    fSampling = line(kSampling, "ProtocolSampling");
    fDeviations = new QPlainTextEdit(this);
    fDeviations->setObjectName(QStringLiteral("ProtocolDeviations"));
    fDeviations->setTabChangesFocus(true);
    // The box is three text lines tall plus 12 pixels for its frame and margins. Tab moves focus
    // rather than typing a tab, matching the line edits.
    fDeviations->setFixedHeight(fontMetrics().lineSpacing() * 3 + 12);
    fields->addRow(kDeviations(lang), fDeviations);
    fRule = new QComboBox(this);
    fRule->setObjectName(QStringLiteral("ProtocolRule"));
    // Each item carries the rule's enum value as data, so setForm selects by findData and form()
    // reads currentData, independent of item order.
    fRule->addItem(kEach(lang), int(TDecisionRule::EachResult));
    fRule->addItem(kMean(lang), int(TDecisionRule::Mean));
    fields->addRow(kRule(lang), fRule);

    // The table has columns for object, minimum W and minimum m, and no rows until setForm adds
    // one per object.
    fRequirements = new QTableWidget(0, 3, this);
    fRequirements->setObjectName(QStringLiteral("ProtocolRequirements"));
    fRequirements->setHorizontalHeaderLabels({kObject(lang), kMinW(lang), kMinM(lang)});
    fRequirements->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    fRequirements->verticalHeader()->hide();
    fRequirements->setMinimumHeight(fontMetrics().lineSpacing() * 6);

    fProblem = new QLabel(this);
    fProblem->setObjectName(QStringLiteral("ProtocolProblem"));
    fProblem->setStyleSheet(QStringLiteral("color: #b00020"));
    fProblem->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(this);
    // Both output buttons have the accept role, but only their clicked signals are connected, to
    // finish; the box's accepted signal is not. The dialog therefore closes with OK only after
    // check passes. Cancel goes straight to reject.
    QPushButton* pdf = buttons->addButton(kPdf(lang), QDialogButtonBox::AcceptRole);
    pdf->setObjectName(QStringLiteral("ProtocolPdf"));
    pdf->setDefault(true);
    QPushButton* print = buttons->addButton(kPrint(lang), QDialogButtonBox::AcceptRole);
    print->setObjectName(QStringLiteral("ProtocolPrint"));
    buttons->addButton(kCancel(lang), QDialogButtonBox::RejectRole);
    connect(pdf, &QPushButton::clicked, this, [this] { finish(TOutcome::Pdf); });
    connect(print, &QPushButton::clicked, this, [this] { finish(TOutcome::Print); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(fRequirements, 1);
    layout->addWidget(fProblem);
    layout->addWidget(buttons);
}

void TProtocolDialog::setForm(const TProtocolForm& form, const QStringList& objects)
{
    fNumber->setText(form.number);
    fReplaces->setText(form.replaces);
    fCustomer->setText(form.customer);
    fContact->setText(form.customerContact);
    fSite->setText(form.site);
    fMethod->setText(form.method);
    fReceived->setDate(form.received);
    fIssued->setDate(form.issued);
    fOperator->setText(form.operatorName);
    fAuthorisedBy->setText(form.authorisedBy);
    fFunction->setText(form.authorisedFunction);
    fSampling->setText(form.sampling);
    fDeviations->setPlainText(form.deviations);
    fRule->setCurrentIndex(fRule->findData(int(form.rule)));
    // Rows follow `objects`, not form.requirements. An object without a requirement gets a default
    // TRequirement and empty cells, and a requirement for an object not listed is not shown, so
    // form() does not return it.
    fRequirements->setRowCount(int(objects.size()));
    for (int row = 0; row < objects.size(); ++row) {
        const TRequirement r = form.requirements.value(objects[row]);
        auto* object = new QTableWidgetItem(objects[row]);
        // The object cell is read-only because form() uses its text as the key of the requirement.
        object->setFlags(object->flags() & ~Qt::ItemIsEditable);
        fRequirements->setItem(row, 0, object);
        fRequirements->setItem(
            row, 1, new QTableWidgetItem(r.minW ? QStringLiteral("W%1").arg(*r.minW) : QString()));
        fRequirements->setItem(row, 2,
                               new QTableWidgetItem(r.minM ? mText(*r.minM, fLang) : QString()));
    }
}

bool TProtocolDialog::readW(const QString& text, std::optional<uint32_t>& out)
{
    // Accepts an optional W or w and one to nine digits, with spaces allowed around them. Nine
    // digits always fit in uint32_t. "w 6" reads as 6, while "6.5" or a bare "W" do not match. The
    // expression is static, so it is compiled once.
    static const QRegularExpression grade(QStringLiteral("^\\s*[Ww]?\\s*(\\d{1,9})\\s*$"));
    // out is reset first, so both an empty text and a failed match leave no minimum.
    out.reset();
    if (text.trimmed().isEmpty())
        return true;
    const QRegularExpressionMatch m = grade.match(text);
    if (m.hasMatch())
        out = m.captured(1).toUInt();
    return m.hasMatch();
}

bool TProtocolDialog::readM(const QString& text, std::optional<double>& out)
{
    out.reset();
    QString t = text.trimmed();
    if (t.isEmpty())
        return true;
    // The decimal comma is turned into a point, so "1,5" reads as 1.5. Infinity, NaN and negative
    // numbers are refused.
    t.replace(u',', u'.');
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0)
        return false;
    out = v;
    return true;
}

TProtocolForm TProtocolDialog::form() const
{
    TProtocolForm f;
    f.number = fNumber->text().trimmed();
    f.replaces = fReplaces->text().trimmed();
    f.customer = fCustomer->text().trimmed();
    f.customerContact = fContact->text().trimmed();
    f.site = fSite->text().trimmed();
    f.method = fMethod->text().trimmed();
    // An empty or unreadable day becomes a null QDate.
    f.received = fReceived->date().value_or(QDate());
    f.issued = fIssued->date().value_or(QDate());
    f.operatorName = fOperator->text().trimmed();
    f.authorisedBy = fAuthorisedBy->text().trimmed();
    f.authorisedFunction = fFunction->text().trimmed();
    f.sampling = fSampling->text().trimmed();
    f.deviations = fDeviations->toPlainText().trimmed();
    f.rule = TDecisionRule(fRule->currentData().toInt());
    // No validation happens here: a cell that does not parse reads as no minimum, and a row is
    // kept only if at least one minimum is set. Every cell is expected to hold an item, as setForm
    // creates them.
    for (int row = 0; row < fRequirements->rowCount(); ++row) {
        TRequirement r;
        readW(fRequirements->item(row, 1)->text(), r.minW);
        readM(fRequirements->item(row, 2)->text(), r.minM);
        if (!r.isEmpty())
            f.requirements.insert(fRequirements->item(row, 0)->text(), r);
    }
    return f;
}

bool TProtocolDialog::check(QString& why)
{
    // Records the reason both in `why` and on the label, focuses the offending widget and returns
    // false, so the first failure ends the check.
    const auto fail = [&](QWidget* w, const QString& text) {
        why = text;
        fProblem->setText(text);
        w->setFocus();
        return false;
    };
    // The checks run in this order: number, received day readable, issue day readable, issue day
    // present, then the table row by row with W before m. The received day may be left empty.
    if (fNumber->text().trimmed().isEmpty())
        return fail(fNumber, kNeedNumber(fLang));
    if (!fReceived->check())
        return fail(fReceived->edit(), kBadDay(fLang));
    if (!fIssued->check())
        return fail(fIssued->edit(), kBadDay(fLang));
    if (!fIssued->date().value_or(QDate()).isValid())
        return fail(fIssued->edit(), kNeedIssued(fLang));
    for (int row = 0; row < fRequirements->rowCount(); ++row) {
        const QString object = fRequirements->item(row, 0)->text();
        for (const int column : {1, 2}) {
            const QString text = fRequirements->item(row, column)->text();
            std::optional<uint32_t> w;
            std::optional<double> m;
            // The parsed values are only tested here and then thrown away.
            if (column == 1 ? !readW(text, w) : !readM(text, m)) {
                // The bad cell is selected before the table takes focus, so the cursor lands on
                // it.
                fRequirements->setCurrentCell(row, column);
                return fail(fRequirements, (column == 1 ? kBadW : kBadM)(fLang).arg(object));
            }
        }
    }
    // A pass clears a problem shown by an earlier attempt.
    fProblem->clear();
    why.clear();
    return true;
}

void TProtocolDialog::finish(TOutcome outcome)
{
    QString why;
    if (!check(why))
        return;
    fOutcome = outcome;
    accept();
}
