/*
 * Builds the test protocol as HTML rich text and paints it page by page onto a printer or the PDF
 * writer. ProtocolHtml first groups and judges the results by object through JudgeObjects. It then
 * joins the letterhead, the title, the fields table, a section per object and the closing summary
 * with its signature lines, and every user text passes through esc before it enters the markup.
 * paintProtocol lays that HTML out in one QTextDocument sized to the body rectangle and draws each
 * page as a slice of it, with the page head painted in a band above. PaintProtocol and ProtocolPdf
 * differ only in the device and in how it turns a page.
 */
#include "TestProtocol.h"

#include "PdfWriter.h"

#include "data/Formats.h"
#include "data/ResultColumns.h"
#include "data/Statistics.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextDocument>
#include <QUrl>
#include <functional>

#include <cmath>

namespace {

// The texts of the protocol.
constexpr TBiText kTitle{"ПРОТОКОЛ ИСПЫТАНИЙ № %1", "TEST PROTOCOL No. %1"};
constexpr TBiText kHead{"Протокол испытаний № %1", "Test protocol No. %1"};
constexpr TBiText kPage{"стр. %1 из %2", "page %1 of %2"};
constexpr TBiText kLaboratory{"Лаборатория", "Laboratory"};
constexpr TBiText kCustomer{"Заказчик", "Customer"};
constexpr TBiText kContact{"Контакты заказчика", "Customer's contact"};
constexpr TBiText kSite{"Место испытаний", "Place of testing"};
constexpr TBiText kMethod{"Метод испытаний", "Test method"};
constexpr TBiText kItems{"Объекты испытаний", "Items tested"};
constexpr TBiText kReceived{"Дата получения объектов", "Date of receipt of the items"};
constexpr TBiText kTested{"Даты испытаний", "Dates of testing"};
constexpr TBiText kIssued{"Дата выпуска протокола", "Date of issue"};
constexpr TBiText kSampling{"План отбора", "Sampling plan"};
constexpr TBiText kInstruments{"Средства измерений", "Instruments"};
constexpr TBiText kOperator{"Испытания провёл", "Tests made by"};
constexpr TBiText kRule{"Правило принятия решения", "Decision rule"};
constexpr TBiText kDeviations{"Отступления от метода", "Deviations from the method"};
constexpr TBiText kReplaces{"Заменяет протокол", "Replaces protocol"};
constexpr TBiText kReplacesText{"Настоящий протокол заменяет протокол № %1.",
                                "This protocol replaces protocol No. %1."};
constexpr TBiText kExternal{"Результаты внешних поставщиков", "Results of external providers"};
constexpr TBiText kNoExternal{"нет: все результаты получены лабораторией",
                              "none: every result was obtained by the laboratory"};
constexpr TBiText kNotStated{"не указана", "not stated"};
constexpr TBiText kNotApplicable{"не применяется", "not applicable"};
constexpr TBiText kNone{"нет", "none"};
constexpr TBiText kResults{"Результаты испытаний", "Test results"};
constexpr TBiText kObject{"Объект: %1", "Object: %1"};
constexpr TBiText kMaterial{"Материал: %1", "Material: %1"};
constexpr TBiText kInstrument{"Прибор", "Instrument"};
constexpr TBiText kVerdict{"Оценка", "Verdict"};
constexpr TBiText kCount{"Число результатов n", "Number of results n"};
constexpr TBiText kMeanM{"Среднее m, с/см³", "Mean m, s/cm³"};
constexpr TBiText kMinM{"Наименьшее m, с/см³", "Least m, s/cm³"};
constexpr TBiText kMaxM{"Наибольшее m, с/см³", "Greatest m, s/cm³"};
constexpr TBiText kLowestW{"Наименьшая марка W", "Lowest W grade"};
constexpr TBiText kRequirement{"Требование", "Requirement"};
constexpr TBiText kNoRequirement{"не задано", "not set"};
constexpr TBiText kMinWText{"W не ниже W%1", "W not below W%1"};
constexpr TBiText kMinMText{"m не ниже %1 с/см³", "m not below %1 s/cm³"};
constexpr TBiText kObjectVerdict{"Заключение", "Statement of conformity"};
constexpr TBiText kNoVerdict{"без оценки: требование не задано", "no verdict: no requirement set"};
constexpr TBiText kSummary{"Сводка оценок", "Summary of verdicts"};
constexpr TBiText kOnlyItems{"Результаты относятся только к объектам, прошедшим испытания.",
                             "The results relate only to the items tested."};
constexpr TBiText kNoCopy{
    "Протокол не может быть воспроизведён не полностью без разрешения лаборатории.",
    "This protocol shall not be reproduced except in full without the laboratory's "
    "approval."};
constexpr TBiText kAuthorised{"Утвердил", "Authorised by"};
constexpr TBiText kSignature{"подпись", "signature"};
constexpr TBiText kDate{"дата", "date"};
constexpr TBiText kEnd{"Конец протокола", "End of protocol"};
constexpr TBiText kNotLaidOut{"Протокол не удалось сформировать", "The protocol could not be made"};

// Page margins in millimetres; the left one is wider, and the body starts below the top margin
// plus the head's band.
constexpr double kMarginMm = 15;
constexpr double kLeftMarginMm = 20;
constexpr double kHeadMm = 10; // the page head's band above the body

// Escapes user text so that a name holding "<" or "&" is shown as written instead of being read as
// markup.
QString esc(const QString& s)
{
    return s.toHtmlEscaped();
}

// Text of only spaces counts as empty, so its row shows the given fallback, such as "not stated",
// instead of a blank cell.
QString orText(const QString& s, const TBiText& otherwise, TLang lang)
{
    return s.trimmed().isEmpty() ? otherwise(lang) : s;
}

// The decimal separator: a comma for Russian, a point for any other language.
QChar sepOf(TLang lang)
{
    return lang == ruRU ? u',' : u'.';
}

QString dayText(const QDate& d)
{
    return d.toString(QStringLiteral("dd.MM.yyyy"));
}

// m is shown with the decimals StatQuantityDecimals gives for sqM, the same as the statistics show
// it.
QString mText(double v, TLang lang)
{
    return StatFigureText(v, StatQuantityDecimals(sqM), sepOf(lang));
}

// Joins only the limits that are set: with minW 8 and no minM it gives "W not below W8"; with
// neither set it gives "not set".
QString requirementText(const TRequirement& r, TLang lang)
{
    QStringList parts;
    if (r.minW)
        parts << kMinWText(lang).arg(*r.minW);
    if (r.minM)
        parts << kMinMText(lang).arg(mText(*r.minM, lang));
    return parts.isEmpty() ? kNoRequirement(lang) : parts.join(QStringLiteral("; "));
}

// TVerdict::None is given when no requirement is set, so the reason is shown in place of
// VerdictText's wording.
QString verdictText(TVerdict v, TLang lang)
{
    return v == TVerdict::None ? kNoVerdict(lang) : VerdictText(v, lang);
}

// A row of the fields table: its caption and its value.
QString fieldRow(const TBiText& caption, const QString& value, TLang lang)
{
    // The value is escaped first and only then are its line feeds turned into <br>, so multi-line
    // fields keep their breaks while their text stays literal.
    return QStringLiteral("<tr><td width=\"32%\"><b>%1</b></td><td>%2</td></tr>")
        .arg(esc(caption(lang)), esc(value).replace(u'\n', QStringLiteral("<br>")));
}

QString fieldsTable(const TProtocolInput& in, const QList<TObjectJudgement>& objects)
{
    const TLang l = in.lang;
    const TProtocolForm& f = in.form;
    QStringList items, instruments;
    QDate first, last;
    // The testing period runs from the earliest valid first day to the latest valid last day
    // across all objects; invalid days are skipped.
    for (const TObjectJudgement& j : objects) {
        items << j.object + QStringLiteral(" (") + j.materials.join(QStringLiteral(", ")) + u')';
        if (j.firstDay.isValid())
            first = first.isValid() ? std::min(first, j.firstDay) : j.firstDay;
        if (j.lastDay.isValid())
            last = last.isValid() ? std::max(last, j.lastDay) : j.lastDay;
    }
    // Each instrument is listed once by its display name, in the order it first appears among the
    // results.
    for (const TCalcQEL& r : in.results)
        if (const QString name = DeviceDisplayName(r.instrument(), l); !instruments.contains(name))
            instruments << name;
    QString tested;
    // A single day is shown alone; otherwise as a range, for example "03.02.2020 – 05.02.2020".
    // With no valid first day the field falls back to "not stated".
    if (first.isValid())
        tested =
            first == last ? dayText(first) : dayText(first) + QStringLiteral(" – ") + dayText(last);
    const QStringList lab = in.letterhead.lines;
    QString rows =
        fieldRow(kLaboratory, orText(lab.join(u'\n'), kNotStated, l), l) +
        fieldRow(kCustomer, orText(f.customer, kNotStated, l), l) +
        fieldRow(kContact, orText(f.customerContact, kNotStated, l), l) +
        fieldRow(kSite, orText(f.site, kNotStated, l), l) +
        fieldRow(kMethod, orText(f.method, kNotStated, l), l) +
        fieldRow(kItems, orText(items.join(QStringLiteral("; ")), kNone, l), l) +
        fieldRow(kReceived, f.received.isValid() ? dayText(f.received) : kNotStated(l), l) +
        fieldRow(kTested, orText(tested, kNotStated, l), l) +
        fieldRow(kIssued, f.issued.isValid() ? dayText(f.issued) : kNotStated(l), l) +
        fieldRow(kSampling, orText(f.sampling, kNotApplicable, l), l) +
        fieldRow(kInstruments, orText(instruments.join(QStringLiteral("; ")), kNone, l), l) +
        fieldRow(kOperator, orText(f.operatorName, kNotStated, l), l) +
        fieldRow(kRule, DecisionRuleText(f.rule, l), l) +
        fieldRow(kDeviations, orText(f.deviations, kNone, l), l);
    // The row naming the replaced protocol appears only when a number is given.
    if (!f.replaces.isEmpty())
        rows += fieldRow(kReplaces, kReplacesText(l).arg(f.replaces), l);
    // The external-providers row always states that the laboratory obtained every result.
    rows += fieldRow(kExternal, kNoExternal(l), l);
    return QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" "
                          "width=\"100%\">%1</table>")
        .arg(rows);
}

// The result table's columns in order; the Instrument and Verdict columns follow them in each row.
constexpr EResultColumn kResultColumns[] = {rcNumber, rcDate,     rcTime, rcW,
                                            rcM,      rcMaterial, rcPatm, rcTemperature};

QString objectSection(const TProtocolInput& in, const TObjectJudgement& j)
{
    const TLang l = in.lang;
    QString head = QStringLiteral("<tr>");
    for (const EResultColumn c : kResultColumns)
        head += QStringLiteral("<th>%1</th>").arg(esc(ColumnCaption(c, l, puKPa)));
    head +=
        QStringLiteral("<th>%1</th><th>%2</th></tr>").arg(esc(kInstrument(l)), esc(kVerdict(l)));
    // An object of many results gets its rows in tables of kRowsPerTable, each with the
    // head: the text layout draws a table by going through all its rows on every page.
    constexpr int kRowsPerTable = 200;
    const QString table = QStringLiteral("<table border=\"1\" cellspacing=\"0\" "
                                         "cellpadding=\"2\" width=\"100%\"><thead>%1</thead>")
                              .arg(head);
    QString body;
    for (qsizetype k = 0; k < j.rows.size(); ++k) {
        // Every 200th row closes the table and opens a new one with the same head. For example,
        // 450 rows make tables of 200, 200 and 50. The last table is closed in the returned
        // markup.
        if (k > 0 && k % kRowsPerTable == 0)
            body += QStringLiteral("</table>") + table;
        // j.rows holds positions in in.results, not results themselves.
        const TCalcQEL& r = in.results[j.rows[k]];
        body += QStringLiteral("<tr>");
        for (const EResultColumn c : kResultColumns)
            body += QStringLiteral("<td>%1</td>").arg(esc(ColumnText(c, r, puKPa, l, sepOf(l))));
        body += QStringLiteral("<td>%1</td><td>%2</td></tr>")
                    .arg(esc(DeviceDisplayName(r.instrument(), l)),
                         esc(VerdictText(ResultVerdict(r, j.requirement), l)));
    }
    const auto line = [&](const TBiText& caption, const QString& value) {
        return fieldRow(caption, value, l);
    };
    const QString figures =
        line(kCount, QString::number(j.n)) + line(kMeanM, mText(j.meanM, l)) +
        line(kMinM, mText(j.minM, l)) + line(kMaxM, mText(j.maxM, l)) +
        line(kLowestW, j.lowestW ? QStringLiteral("W%1").arg(*j.lowestW) : QStringLiteral("—")) +
        line(kRequirement, requirementText(j.requirement, l)) +
        QStringLiteral("<tr><td><b>%1</b></td><td><b>%2</b></td></tr>")
            .arg(esc(kObjectVerdict(l)), esc(verdictText(j.verdict, l)));
    // %3 opens the first result table and %4 holds its rows; the following </table> closes
    // whichever table the loop left open.
    return QStringLiteral("<h3>%1</h3><p>%2</p>%3%4</table><p></p>"
                          "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" "
                          "width=\"100%\">%5</table>")
        .arg(esc(kObject(l).arg(j.object)),
             esc(kMaterial(l).arg(j.materials.join(QStringLiteral(", ")))), table, body, figures);
}

QString closing(const TProtocolInput& in, const QList<TObjectJudgement>& objects)
{
    const TLang l = in.lang;
    QString summary;
    // The summary gets one row per object, in the order JudgeObjects returned them.
    for (const TObjectJudgement& j : objects)
        summary += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                       .arg(esc(j.object), esc(requirementText(j.requirement, l)),
                            esc(verdictText(j.verdict, l)));
    // Blank lines for a handwritten signature and date; each has a small caption beneath it.
    const QString blank = QStringLiteral("_______________________");
    const auto signature = [&](const TBiText& role, const QString& who) {
        return QStringLiteral("<tr><td width=\"30%\"><b>%1</b></td><td>%2</td>"
                              "<td>%3<br><small>%4</small></td><td>%3<br><small>%5</small></td>"
                              "</tr>")
            .arg(esc(role(l)), esc(who), blank, esc(kSignature(l)), esc(kDate(l)));
    };
    // The function is appended after a comma only when it is set, so a lone name gets no trailing
    // comma.
    QString authorised = in.form.authorisedBy;
    if (!in.form.authorisedFunction.isEmpty())
        authorised += QStringLiteral(", ") + in.form.authorisedFunction;
    return QStringLiteral("<h2>%1</h2><table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" "
                          "width=\"100%\"><thead><tr><th>%2</th><th>%3</th><th>%4</th></tr>"
                          "</thead>%5</table><p>%6</p><p>%7</p><p></p>"
                          "<table cellspacing=\"0\" cellpadding=\"6\" width=\"100%\">%8%9</table>"
                          "<p></p><p align=\"center\"><b>%10</b></p>")
        .arg(esc(kSummary(l)), esc(kItems(l)), esc(kRequirement(l)), esc(kVerdict(l)), summary,
             esc(kOnlyItems(l)), esc(kNoCopy(l)), signature(kOperator, in.form.operatorName),
             signature(kAuthorised, authorised), esc(kEnd(l)));
}

} // namespace

// The HTML only refers to the logo by the name "qel-logo". paintProtocol registers the image under
// that name, so the HTML used on its own shows no logo.
QString ProtocolHtml(const TProtocolInput& in)
{
    const TLang l = in.lang;
    const QList<TObjectJudgement> objects =
        JudgeObjects(in.results, in.form.requirements, in.form.rule);
    QString html = QStringLiteral("<html><body>");
    if (!in.letterhead.logo.isNull())
        html += QStringLiteral("<p><img src=\"qel-logo\" height=\"60\"></p>");
    // Blank letterhead lines are skipped here, although the laboratory field joins all of them.
    for (const QString& line : in.letterhead.lines)
        if (!line.trimmed().isEmpty())
            html += QStringLiteral("<p>%1</p>").arg(esc(line));
    html += QStringLiteral("<h1 align=\"center\">%1</h1>").arg(esc(kTitle(l).arg(in.form.number)));
    html += fieldsTable(in, objects);
    html += QStringLiteral("<h2>%1</h2>").arg(esc(kResults(l)));
    for (const TObjectJudgement& j : objects)
        html += objectSection(in, j);
    html += closing(in, objects);
    return html + QStringLiteral("</body></html>");
}

// Pages are counted from 0 but shown from 1: page 0 of 3 reads "page 1 of 3".
QString ProtocolPageHead(const TProtocolInput& in, int page, int pages)
{
    return kHead(in.lang).arg(in.form.number) + QStringLiteral(" · ") +
           kPage(in.lang).arg(page + 1).arg(pages);
}

namespace {

// The protocol painted on any device whose pages `newPage` turns.
int paintProtocol(QPaintDevice& device, const std::function<bool()>& newPage,
                  const TProtocolInput& in)
{
    // Device dots per millimetre: at 300 dpi this is about 11.8.
    const double dpmm = device.logicalDpiX() / 25.4;
    const QRectF paper(QPointF(0, 0), QSizeF(device.width(), device.height()));
    // On A4 (210×297 mm) the body is 175 mm wide (210−20−15) and 257 mm high (297−15−10−15). It
    // starts 25 mm from the top, below the head's band.
    const QRectF body(kLeftMarginMm * dpmm, (kMarginMm + kHeadMm) * dpmm,
                      paper.width() - (kLeftMarginMm + kMarginMm) * dpmm,
                      paper.height() - (2 * kMarginMm + kHeadMm) * dpmm);
    QTextDocument doc;
    // The layout measures text on the target device, so the page breaks it computes match what is
    // painted.
    doc.documentLayout()->setPaintDevice(&device);
    // Laid out and drawn glyph by glyph at the font's own advances, as the PDF writer draws.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(9);
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferNoShaping);
    doc.setDefaultFont(font);
    if (!in.letterhead.logo.isNull())
        doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("qel-logo")),
                        in.letterhead.logo);
    doc.setHtml(ProtocolHtml(in));
    // The page size is set after the HTML, and pageCount then paginates the whole document to
    // body-sized pages.
    doc.setPageSize(body.size());
    const int pages = doc.pageCount();
    QPainter p;
    // If the device cannot be painted, nothing is drawn and 0 pages are reported.
    if (!p.begin(&device))
        return 0;
    QFont headFont = font;
    headFont.setPointSizeF(8);
    for (int i = 0; i < pages; ++i) {
        // The first page is already open when painting begins. A new page is turned before each
        // later one, and a failure there stops with 0.
        if (i > 0 && !newPage())
            return 0;
        p.setFont(headFont);
        // The head is right-aligned in the band from the top margin down to the body's top.
        p.drawText(QRectF(body.left(), kMarginMm * dpmm, body.width(), kHeadMm * dpmm),
                   Qt::AlignRight | Qt::AlignTop, ProtocolPageHead(in, i, pages));
        p.save();
        // Shifting up by i page heights and drawing only the i-th slice places that page's part of
        // the one document in the body rectangle.
        p.translate(body.left(), body.top() - i * body.height());
        doc.drawContents(&p, QRectF(0, i * body.height(), body.width(), body.height()));
        p.restore();
    }
    // A failed end reports 0 even though every page was drawn.
    return p.end() ? pages : 0;
}

} // namespace

int PaintProtocol(QPagedPaintDevice& device, const TProtocolInput& in)
{
    return paintProtocol(
        device, [&device] { return device.newPage(); }, in);
}

// The PDF is written into memory; the caller gets either the whole file or nothing.
QByteArray ProtocolPdf(const TProtocolInput& in, QString& error)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer lives in an inner scope, so it is destroyed before the bytes are returned.
        TPdfWriter pdf(&buffer, QPageSize(QPageSize::A4).size(QPageSize::Millimeter));
        pdf.setTitle(kHead(in.lang).arg(in.form.number));
        pdf.setCreator(QStringLiteral("QEL-1.Connect"));
        // It fails when no page was painted or when the writer itself reports a failure; it then
        // returns an empty array with the error set.
        if (paintProtocol(
                pdf, [&pdf] { return pdf.newPage(); }, in) == 0 ||
            pdf.failed()) {
            error = kNotLaidOut(in.lang);
            return {};
        }
    }
    return bytes;
}
