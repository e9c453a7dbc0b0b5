// The test protocol from the command line: made of archive files or of the library's
// results, judged against the form's requirements (and the library's for objects the form
// leaves out), and with a library kept there as a record; and the records read back.
#include "Commands.h"

#include "app/LibraryService.h"
#include "app/Settings.h"
#include "app/Workspace.h"
#include "data/ProtocolForm.h"
#include "data/Verdicts.h"
#include "i18n/Messages.h"
#include "reports/Letterhead.h"
#include "reports/TestProtocol.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace qelcli {

namespace {

// The settings of one command, read once: the letterhead, and the library in use.
class TProtocolSettings
{
public:
    // fService is built with a reference to fConfig, which is declared before it and so already
    // exists; LoadConfig fills it afterwards. The command's language then overrides the saved one,
    // and --library is passed on as the location.
    explicit TProtocolSettings(const Options& o) : fService(fConfig)
    {
        LoadConfig(fConfig);
        fConfig.Lang = o.lang;
        fService.setLocation(o.library);
    }
    // The letterhead of --letterhead, else the settings'; false with the line on `err`.
    bool letterhead(const Options& o, TLetterhead& head, QTextStream& err)
    {
        // The settings are copied, so a --letterhead file changes only this protocol's letterhead
        // and never the configuration the library service was built on.
        TGuiConfig cfg = fConfig;
        // The file is read only when --letterhead was given; one that cannot be read stops the
        // command with a line naming it.
        if (o.letterhead && !LoadConfigFrom(*o.letterhead, cfg)) {
            complain(err, TBiText{"не удалось прочитать заголовок отчёта из %1",
                                  "cannot read the letterhead from %1"}(o.lang)
                              .arg(*o.letterhead));
            return false;
        }
        head = TLetterhead{cfg.ReportHeaderLines, logoFromPng(cfg.ReportHeaderLogo)};
        return true;
    }
    // The library, opened; null with the reason on `err`.
    TLibrary* library(QTextStream& err)
    {
        TLibrary* lib = fService.library();
        if (!lib)
            err << fService.lastError() << Qt::endl;
        return lib;
    }

private:
    TGuiConfig fConfig;
    TLibraryService fService;
};

// Writes `bytes` to `path` whole or not at all; false with the line on `err`.
bool writeWhole(const QString& path, const QByteArray& bytes, TLang lang, QTextStream& err)
{
    // Open, a write of every byte and the commit must all succeed, and each step runs only if the
    // one before it did. On any failure the target is left as it was, and the message uses the
    // error of whichever step failed.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    complain(err, TBiText{"не удалось записать %1: %2", "cannot write %1: %2"}(lang).arg(
                      path, file.errorString()));
    return false;
}

// Reads the whole form file and parses it as JSON into a form. Either failure prints a line naming
// the file and returns nullopt.
std::optional<TProtocolForm> readForm(const Options& o, QTextStream& err)
{
    QFile file(o.form);
    if (!file.open(QIODevice::ReadOnly)) {
        complain(
            err,
            TBiText{"не удалось прочитать форму %1: %2", "cannot read the form %1: %2"}(o.lang).arg(
                o.form, file.errorString()));
        return std::nullopt;
    }
    QString error;
    std::optional<TProtocolForm> form = ProtocolFormFromJson(file.readAll(), o.lang, error);
    if (!form)
        complain(err, o.form + QStringLiteral(": ") + error);
    return form;
}

// The results of --library's filter with their ids; false with the line on `err`.
bool libraryResults(TLibrary& lib, const Options& o, QList<TCalcQEL>& results, QList<qint64>& ids,
                    QTextStream& err)
{
    // Every matching result is fetched in one call, from offset 0 through the count. A count of
    // zero reports that nothing is selected; a failed count or fetch, or an empty fetch, reports
    // the library's last error.
    const qint64 n = lib.count(o.filter);
    const auto entries = n > 0 ? lib.fetch(o.filter, 0, n) : std::nullopt;
    if (!entries || entries->isEmpty()) {
        err << (n == 0 ? Msg(msgLibNothingSelected, o.lang) : lib.lastError()) << Qt::endl;
        return false;
    }
    // Newest first, as the tables list them.
    for (const TLibraryEntry& e : *entries) {
        // `results` and `ids` grow together, so ids[i] is the library id of results[i]. That
        // pairing is what storeProtocol receives later.
        results << e.result;
        ids << e.id;
    }
    return true;
}

int cmdProtocol(const Options& o, QTextStream& out, QTextStream& err)
{
    const bool fromLibrary = !o.library.isEmpty();
    // Exactly one source is allowed. The equality holds when both --library and files are given
    // (true == true) and when neither is (false == false); either case is a usage error.
    if (o.form.isEmpty() || o.out.isEmpty() || fromLibrary == !o.files.isEmpty()) {
        complain(err, TBiText{"protocol: нужны архивные файлы или --library, --form FORM.json и "
                              "--out P.pdf",
                              "protocol needs archive files or --library, --form FORM.json and "
                              "--out P.pdf"}(o.lang));
        return ExitUsage;
    }
    // The form is read before the settings or the library, so a bad form fails without opening
    // anything.
    std::optional<TProtocolForm> form = readForm(o, err);
    if (!form)
        return ExitFailure;
    TProtocolSettings settings(o);
    // `in` starts with the form and the language; its letterhead is filled next and its results
    // further on.
    TProtocolInput in{*form, {}, {}, o.lang};
    if (!settings.letterhead(o, in.letterhead, err))
        return ExitFailure;

    // `lib` stays null when the results come from files, and that null is what later skips storing
    // the protocol.
    TLibrary* lib = nullptr;
    QList<qint64> ids;
    TWorkspace ws;
    if (fromLibrary) {
        lib = settings.library(err);
        if (!lib)
            return ExitFailure;
        // A number issued already is refused before anything is made.
        const std::optional<bool> taken = lib->hasProtocol(form->number);
        // A nullopt from hasProtocol is a failed query. value_or(true) treats it as taken, so the
        // command stops either way, printing the library's error instead of the "issued already"
        // line.
        if (taken.value_or(true)) {
            err << (taken ? TBiText{"Протокол № %1 уже выдан: у нового протокола должен быть "
                                    "новый номер.",
                                    "Protocol No. %1 has been issued already: a new protocol "
                                    "needs a new number."}(o.lang)
                                .arg(form->number)
                          : lib->lastError())
                << Qt::endl;
            return ExitFailure;
        }
        if (!libraryResults(*lib, o, in.results, ids, err))
            return ExitFailure;
        const std::optional<TRequirements> kept = lib->requirements();
        if (!kept) {
            err << lib->lastError() << Qt::endl;
            return ExitFailure;
        }
        // The form's requirements take precedence; a library requirement is added only for an
        // object the form does not name. For example, with A in the form and A and B in the
        // library, A keeps the form's requirement and B takes the library's.
        for (auto it = kept->begin(); it != kept->end(); ++it)
            if (!in.form.requirements.contains(it.key()))
                in.form.requirements.insert(it.key(), *it);
    } else {
        setUp(ws, o);
        if (!openFiles(ws, o.files, o, err))
            return ExitFailure;
        // In file mode the results are the archive of the opened files, and no ids are collected.
        in.results = ws.device()->archive();
    }

    QString error;
    // An empty PDF means ProtocolPdf failed, with its reason left in `error`.
    const QByteArray pdf = ProtocolPdf(in, error);
    if (pdf.isEmpty()) {
        complain(err, error);
        return ExitFailure;
    }
    // The protocol is stored before the file is written, so if storing fails in library mode no
    // PDF file is made.
    if (lib && !lib->storeProtocol(in.form, ids, pdf)) {
        err << lib->lastError() << Qt::endl;
        return ExitFailure;
    }
    if (!writeWhole(o.out, pdf, o.lang, err))
        return ExitFailure;
    // The verdicts are computed again from the same results, the merged requirements and the
    // form's rule. Objects whose verdict is None have no requirement and are not printed.
    for (const TObjectJudgement& j : JudgeObjects(in.results, in.form.requirements, in.form.rule))
        if (j.verdict != TVerdict::None)
            out << j.object << QStringLiteral(": ") << VerdictText(j.verdict, o.lang) << Qt::endl;
    return ExitOk;
}

QJsonObject recordJson(const TProtocolRecord& r)
{
    // An empty `replaces` becomes JSON null, not an empty string. The dates are written as ISO
    // 8601.
    return {{QStringLiteral("number"), r.number},
            {QStringLiteral("issued"), r.issued.toString(Qt::ISODate)},
            {QStringLiteral("replaces"),
             r.replaces.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(r.replaces)},
            {QStringLiteral("customer"), r.customer},
            {QStringLiteral("results"), r.results},
            {QStringLiteral("size"), r.size},
            {QStringLiteral("sha256"), r.sha256},
            {QStringLiteral("created"), r.created.toString(Qt::ISODate)}};
}

int cmdProtocols(const Options& o, QTextStream& out, QTextStream& err)
{
    TProtocolSettings settings(o);
    TLibrary* lib = settings.library(err);
    if (!lib)
        return ExitFailure;
    const std::optional<QList<TProtocolRecord>> list = lib->protocols();
    if (!list) {
        err << lib->lastError() << Qt::endl;
        return ExitFailure;
    }
    if (o.json) {
        QJsonArray array;
        for (const TProtocolRecord& r : *list)
            array.append(recordJson(r));
        out << QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
        return ExitOk;
    }
    // The table is tab-separated with one header line. An empty `replaces` gives an empty field
    // between two tabs.
    out << TBiText{"Номер\tВыдан\tВзамен\tЗаказчик\tРезультатов\tБайт\tSHA-256",
                   "Number\tIssued\tReplaces\tCustomer\tResults\tBytes\tSHA-256"}(o.lang)
        << Qt::endl;
    for (const TProtocolRecord& r : *list)
        out << QStringList{r.number,   r.issued.toString(Qt::ISODate), r.replaces,
                           r.customer, QString::number(r.results),     QString::number(r.size),
                           r.sha256}
                   .join(u'\t')
            << Qt::endl;
    return ExitOk;
}

int cmdProtocolPdf(const Options& o, QTextStream&, QTextStream& err)
{
    // The protocol number arrives as the only positional argument, so exactly one entry in o.files
    // is required.
    if (o.files.size() != 1 || o.out.isEmpty()) {
        complain(err, TBiText{"library protocol: нужны НОМЕР и --out P.pdf",
                              "library protocol needs NUMBER and --out P.pdf"}(o.lang));
        return ExitUsage;
    }
    TProtocolSettings settings(o);
    TLibrary* lib = settings.library(err);
    if (!lib)
        return ExitFailure;
    const std::optional<QByteArray> pdf = lib->protocolPdf(o.files.first());
    if (!pdf) {
        err << lib->lastError() << Qt::endl;
        return ExitFailure;
    }
    // The stored bytes are written unchanged, through the same whole-or-nothing write used for new
    // protocols.
    return writeWhole(o.out, *pdf, o.lang, err) ? ExitOk : ExitFailure;
}

} // namespace

void addProtocolCommands(TCommandTable& table)
{
    // Besides its own options, protocol accepts --library and the six filter options, which only
    // matter with --library.
    table.append(
        {"protocol",
         {"(FILE.qel1x... | --library FILE|URL [ФИЛЬТРЫ]) --form FORM.json --out P.pdf",
          "(FILE.qel1x... | --library FILE|URL [FILTERS]) --form FORM.json --out P.pdf"},
         {"протокол испытаний в PDF с заключением по каждому объекту",
          "a test protocol as PDF, with a verdict on each object"},
         {"library", "form", "out", "letterhead", "object", "material", "instrument", "from", "to",
          "search"},
         cmdProtocol,
         [](TLang lang) {
             return TBiText{
                 "Требования — из формы; с --library объектам, которых в форме нет, —\n"
                 "из библиотеки, и протокол сохраняется в ней (номер, уже выданный,\n"
                 "не принимается, и файл не пишется). Заключения выводятся строками\n"
                 "\"ОБЪЕКТ: соответствует\" / \"ОБЪЕКТ: не соответствует\"; объект без\n"
                 "требования не выводится. Заголовок — из настроек (QEL.ini).",
                 "Requirements come from the form; with --library, for objects the form\n"
                 "leaves out, from the library, and the protocol is kept there (a number\n"
                 "issued already is refused and no file is written). The verdicts are\n"
                 "printed as \"OBJECT: conforms\" / \"OBJECT: does not conform\"; an object\n"
                 "without a requirement is not printed. The letterhead is the settings'\n"
                 "(QEL.ini)."}(lang);
         }});
}

// Registered from addLibraryCommands, so these two appear among the library subcommands. Both only
// read records already stored.
void addProtocolRecordCommands(TCommandTable& table)
{
    table.append({"library protocols",
                  {"[--json]", "[--json]"},
                  {"протоколы, выданные из библиотеки, как таблица или JSON",
                   "the protocols the library has issued, as a table or JSON"},
                  {"library", "json"},
                  cmdProtocols});
    table.append({"library protocol",
                  {"НОМЕР --out P.pdf", "NUMBER --out P.pdf"},
                  {"записать PDF выданного протокола байт в байт",
                   "write an issued protocol's PDF, byte for byte"},
                  {"library", "out"},
                  cmdProtocolPdf});
}

} // namespace qelcli
