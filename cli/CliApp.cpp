// The front of qel-cli: the command table, the options, the help, one parse of the line.
#include "CliApp.h"

#include "Commands.h"

#include <QCommandLineParser>
#include <QDate>
#include <QLocale>

namespace qelcli {

namespace {

// One row of kOptions: the long name without its dashes, the value's name as help shows it, the
// help in both languages, and a default that the parser returns from value() when the option is
// not given, so --lang reads as "en" and --unit as "kpa" on a line that names neither.
struct TOptionDef
{
    const char* name;
    const char* valueName; // null for a flag
    TBiText help;
    const char* defaultValue = nullptr;
};

// The one option table behind the parser, the help and the manual page. parseLine registers every
// row for every command, takesGivenOptions then refuses those a command does not list, and
// readOptions copies the values into Options, so a new row also needs a line there to reach any
// command.
const TOptionDef kOptions[] = {
    {"port", "PATH", {"Последовательный порт прибора.", "Serial port of the instrument."}},
    {"out", "FILE", {"Файл, который пишет команда.", "File the command writes."}},
    {"merge",
     "FILE",
     {"Архивный файл, с которым слить чтение (можно несколько).",
      "Archive file to merge first (repeatable)."}},
    {"clock", nullptr, {"Сначала поставить часы прибора.", "Set the instrument's clock first."}},
    {"index", "N", {"Номер результата (0 = последний).", "Result index (0 = newest)."}},
    {"json",
     nullptr,
     {"Вывести JSON (каталог как файл каталога).",
      "Print JSON (a catalogue as a catalogue file)."}},
    {"set",
     "FILE.json",
     {"Файл каталога, который записать в прибор.", "Catalogue file to write to the instrument."}},
    {"reset", nullptr, {"Записать заводской каталог.", "Write the factory catalogue."}},
    {"rows", "A-B", {"Строки таблицы A-B, считая с 1.", "Table rows A-B, counted from 1."}},
    {"comments",
     nullptr,
     {"Альбомный макет с комментариями.", "The landscape layout with comments."}},
    {"letterhead",
     "FILE.ini",
     {"Взять заголовок отчёта из этого файла настроек, а не из QEL.ini.",
      "Take the letterhead from this settings file instead of QEL.ini."}},
    {"library",
     "FILE|URL",
     {"Библиотека: файл или адрес. Команды library без него берут\n"
      "QEL_LIBRARY, иначе библиотеку из QEL.ini; download и merge\n"
      "импортируют в неё и то, что сохранили.",
      "The library, a file or an address. Library commands without it take\n"
      "QEL_LIBRARY, else the library of QEL.ini; download and merge also\n"
      "import what they save into it."}},
    {"by",
     "object|material|day|instrument",
     {"Группировать по объекту, материалу, дню или прибору.",
      "Group by object, material, day or instrument."}},
    {"all", nullptr, {"Все результаты.", "Every result."}},
    {"object",
     "TEXT",
     {"Результаты объекта с этим именем (целиком, в любом регистре).",
      "Results of the object of this name (whole, in any letter case)."}},
    {"material",
     "TEXT",
     {"Результаты материала с этим именем (целиком, в любом регистре).",
      "Results of the material of this name (whole, in any letter case)."}},
    {"instrument",
     "SERIAL",
     {"Результаты прибора с этим номером (2053 или A005).",
      "Results of the instrument of this serial (2053 or A005)."}},
    {"from", "YYYY-MM-DD", {"Результаты с этого дня.", "Results from this day on."}},
    {"to", "YYYY-MM-DD", {"Результаты по этот день включительно.", "Results up to this day."}},
    {"search",
     "TEXT",
     {"Текст в объекте, материале или комментарии.",
      "Text in the object, the material or the comment."}},
    {"form",
     "FORM.json",
     {"Форма протокола: номер, заказчик, требования и прочее.",
      "The protocol's form: its number, customer, requirements and the rest."}},
    {"yes",
     nullptr,
     {"Удалить в самом деле; без него ничего не удаляется.",
      "Delete indeed; without it nothing is deleted."}},
    {"lang", "en|ru", {"Язык текстов: en или ru.", "Language of the texts: en or ru."}, "en"},
    {"unit",
     "unit",
     {"Единица давления: kpa, atm, kgf или mmhg.", "Pressure unit: kpa, atm, kgf or mmhg."},
     "kpa"},
};

// Options every command takes.
const QStringList kCommon{QStringLiteral("lang"), QStringLiteral("unit"), QStringLiteral("help")};

// Built once, on the first call, by the lambda; the order of the add calls is the order of the
// help, of the manual page and of findCommand's search. The table is not changed afterwards, so
// the pointers to its entries handed out below stay valid for the whole run.
const TCommandTable& commands()
{
    static const TCommandTable table = [] {
        TCommandTable t;
        addInstrumentCommands(t);
        addArchiveCommands(t);
        addReportCommands(t);
        addCatalogueCommands(t);
        addStatsCommands(t);
        addLibraryCommands(t);
        addProtocolCommands(t);
        // A new group of commands registers itself here, from a file of its own.
        return t;
    }();
    return table;
}

// A name's words, split at single spaces: "library import" gives ["library", "import"].
QStringList wordsOf(const TCommand& c)
{
    return QString::fromLatin1(c.name).split(u' ');
}

// The command whose words the positional arguments begin with.
const TCommand* findCommand(const QStringList& pos)
{
    // The first entry whose words are the leading positional arguments wins: ["library", "import",
    // "a.qel1x"] matches "library import". An empty list never matches, since its empty head never
    // equals a name's words.
    for (const TCommand& c : commands()) {
        const QStringList words = wordsOf(c);
        if (pos.mid(0, words.size()) == words)
            return &c;
    }
    return nullptr;
}

// The commands of a group ("library"): those named by `group` and a word of their own.
QList<const TCommand*> groupCommands(const QString& group)
{
    QList<const TCommand*> found;
    for (const TCommand& c : commands()) {
        const QStringList words = wordsOf(c);
        // Only names of two or more words belong to a group; a one-word command named like the
        // group is left out.
        if (words.size() > 1 && words.first() == group)
            found.append(&c);
    }
    return found;
}

// Exact match on the long name; nullptr for anything else, such as the "h" or "?" of the help
// option.
const TOptionDef* findOption(const QString& name)
{
    for (const TOptionDef& d : kOptions)
        if (name == QLatin1String(d.name))
            return &d;
    return nullptr;
}

QString optionLine(const TOptionDef& d, TLang lang)
{
    QString head = QStringLiteral("--") + QLatin1String(d.name);
    if (d.valueName)
        head += u' ' + QLatin1String(d.valueName);
    // A help of several lines goes on under its first.
    const QString help = d.help(lang).replace(u'\n', u'\n' + QString(30, u' '));
    // A negative field width pads on the right: six spaces, the head in at least 22 characters and
    // two spaces put the help at column 30, where its later lines were indented to. A head longer
    // than 22 is not cut, and pushes only the first line of its help further right.
    return QStringLiteral("      %1  %2\n").arg(head, -22).arg(help);
}

QString commandHelp(const TCommand& c, TLang lang)
{
    // Name and usage on one line, the summary under it, then any details line by line and the
    // command's options; a listed name with no row in kOptions prints nothing.
    QString text = QStringLiteral("  %1 %2\n    %3\n")
                       .arg(QLatin1String(c.name), c.usage(lang), c.summary(lang));
    if (c.details)
        for (const QString& line : c.details(lang).split(u'\n'))
            text += QStringLiteral("    ") + line + u'\n';
    for (const QString& name : c.options)
        if (const TOptionDef* d = findOption(name))
            text += optionLine(*d, lang);
    return text;
}

QList<const TCommand*> allCommands()
{
    QList<const TCommand*> all;
    for (const TCommand& c : commands())
        all.append(&c);
    return all;
}

// Only names and usages, for the short list printed after a usage error.
QString commandList(const QList<const TCommand*>& shown, TLang lang)
{
    QString text = TBiText{"Команды:\n", "Commands:\n"}(lang);
    for (const TCommand* c : shown)
        text += QStringLiteral("  %1 %2\n").arg(QLatin1String(c->name), c->usage(lang));
    return text;
}

// The help of the commands shown: one, a group's or all of them.
QString helpText(const QList<const TCommand*>& shown, TLang lang)
{
    QString text =
        TBiText{"Командная строка QEL-1.Connect.\n", "QEL-1.Connect command line.\n"}(lang) +
        TBiText{"Вызов: qel-cli КОМАНДА [параметры]\n\n",
                "Usage: qel-cli COMMAND [options]\n\n"}(lang);
    // The heading only above a list; a single command's help follows the usage line directly.
    if (shown.size() > 1)
        text += TBiText{"Команды:\n", "Commands:\n"}(lang);
    for (const TCommand* c : shown)
        text += commandHelp(*c, lang);
    text += TBiText{"Параметры всех команд:\n", "Options of every command:\n"}(lang);
    // Both names are dereferenced without a check, so they must stay rows of kOptions.
    for (const char* name : {"lang", "unit"})
        text += optionLine(*findOption(QLatin1String(name)), lang);
    // Written out by hand because --help comes from addHelpOption, not from kOptions.
    text += QStringLiteral("      %1  %2\n")
                .arg(QStringLiteral("-h, --help"), -22)
                .arg(TBiText{"Показать эту справку.", "Show this help."}(lang));
    return text;
}

// Text for roff: a backslash and a hyphen printed as such, a line never read as a request.
QString roff(QString text)
{
    // Backslashes first: done the other way, the backslashes just put before the hyphens would be
    // escaped again. "a-b\c" becomes "a\-b\ec". \& is roff's zero-width escape, so a line starting
    // with a dot or an apostrophe is printed as text instead of taken as a request.
    text.replace(u'\\', QStringLiteral("\\e")).replace(u'-', QStringLiteral("\\-"));
    QStringList lines = text.split(u'\n');
    for (QString& line : lines)
        if (line.startsWith(u'.') || line.startsWith(u'\''))
            line.prepend(QStringLiteral("\\&"));
    return lines.join(u'\n');
}

QString manOption(const TOptionDef& d)
{
    QString head = QStringLiteral("\\fB") + roff(QStringLiteral("--") + QLatin1String(d.name)) +
                   QStringLiteral("\\fR");
    if (d.valueName)
        head += QStringLiteral(" \\fI") + roff(QLatin1String(d.valueName)) + QStringLiteral("\\fR");
    // One tagged paragraph per option: the name in bold, its value in italics, and the English
    // help joined into one line, since roff fills the text itself.
    return QStringLiteral(".TP\n") + head + u'\n' + roff(d.help(enUS).replace(u'\n', u' ')) + u'\n';
}

// The language asked for, looked up before the line is parsed so that even a parse error
// is told in it.
TLang langOf(const QStringList& args)
{
    // Every occurrence is read, so the last one given wins, in either the "--lang ru" or the
    // "--lang=ru" form (mid(7) skips the seven characters of "--lang="). Only "ru", in any letter
    // case, gives Russian; anything else gives English, and the real check of the value comes
    // later in readLangAndUnit.
    QString value;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--lang") && i + 1 < args.size())
            value = args[i + 1];
        else if (args[i].startsWith(QLatin1String("--lang=")))
            value = args[i].mid(7);
    }
    return value.toLower() == QLatin1String("ru") ? ruRU : enUS;
}

// --lang and --unit into `o`; false with a line on stderr for a value they do not take.
bool readLangAndUnit(const QString& langText, const QString& unitText, Options& o, QTextStream& err)
{
    const QString lang = langText.toLower();
    // The message is still in the language langOf guessed; o.lang is set only once both values
    // pass.
    if (lang != QLatin1String("en") && lang != QLatin1String("ru")) {
        complain(err, TBiText{"--lang принимает en или ru", "--lang must be en or ru"}(o.lang));
        return false;
    }
    static const QStringList units{"kpa", "atm", "kgf", "mmhg"};
    // The position in the list is cast to EPressureUnits: kpa gives 0, atm 1, kgf 2, mmhg 3, and
    // an unknown unit -1.
    const int unit = int(units.indexOf(unitText.toLower()));
    if (unit < 0) {
        complain(err, TBiText{"--unit принимает kpa, atm, kgf или mmhg",
                              "--unit must be kpa, atm, kgf or mmhg"}(o.lang));
        return false;
    }
    o.lang = lang == QLatin1String("ru") ? ruRU : enUS;
    o.unit = EPressureUnits(unit);
    return true;
}

// Every option of every command on the parser, then the line; false with a line on stderr.
bool parseLine(QCommandLineParser& p, const QStringList& args, TLang lang, QTextStream& err)
{
    // Every option goes on the parser whatever the command, since the command is known only from
    // the positional arguments the parse yields; the help texts are in the language langOf found.
    // addHelpOption adds -h and --help, and -? on Windows.
    p.addHelpOption();
    for (const TOptionDef& d : kOptions) {
        QCommandLineOption opt(QString::fromLatin1(d.name), d.help(lang));
        if (d.valueName)
            opt.setValueName(QString::fromLatin1(d.valueName));
        if (d.defaultValue)
            opt.setDefaultValue(QString::fromLatin1(d.defaultValue));
        p.addOption(opt);
    }
    // parse, unlike process, neither prints nor exits, so the error is told here as one line: an
    // unknown option in the chosen language, any other failure, such as a value left out, in Qt's
    // own words.
    if (p.parse(args))
        return true;
    if (!p.unknownOptionNames().isEmpty())
        complain(err, TBiText{"неизвестный параметр: --%1", "unknown option: --%1"}(lang).arg(
                          p.unknownOptionNames().first()));
    else
        complain(err, p.errorText());
    return false;
}

// A command takes only the options it lists and those of every command.
bool takesGivenOptions(const TCommand& command, const QCommandLineParser& p, TLang lang,
                       QTextStream& err)
{
    const QString name = QString::fromLatin1(command.name);
    // optionNames gives each option as it was written, short or long. "h" and "?" are the help
    // option's short names and have no row in kOptions. "materials --out x" fails here with
    // "materials takes no --out".
    for (const QString& given : p.optionNames()) {
        const TOptionDef* d = findOption(given);
        const QString known = d ? QString::fromLatin1(d->name) : given;
        if (!command.options.contains(known) && !kCommon.contains(known) &&
            given != QLatin1String("h") && given != QLatin1String("?")) {
            complain(err,
                     TBiText{"%1: нет параметра --%2", "%1 takes no --%2"}(lang).arg(name, given));
            return false;
        }
    }
    return true;
}

// The values of the options into `o`; false with a line on stderr for one it cannot take.
bool readOptions(const QCommandLineParser& p, const TCommand& command, const QStringList& pos,
                 Options& o, QTextStream& err)
{
    // Language and unit first, so every later message of this function is in the language asked
    // for.
    if (!readLangAndUnit(p.value(QStringLiteral("lang")), p.value(QStringLiteral("unit")), o, err))
        return false;
    o.command = QString::fromLatin1(command.name);
    // The positional arguments left after the command's words: "library import a b" gives ["a",
    // "b"].
    o.files = pos.mid(wordsOf(command).size());
    o.port = p.value(QStringLiteral("port"));
    o.out = p.value(QStringLiteral("out"));
    o.merge = p.values(QStringLiteral("merge"));
    o.clock = p.isSet(QStringLiteral("clock"));
    o.json = p.isSet(QStringLiteral("json"));
    o.by = p.value(QStringLiteral("by"));
    o.all = p.isSet(QStringLiteral("all"));
    o.setFile = p.value(QStringLiteral("set"));
    o.reset = p.isSet(QStringLiteral("reset"));
    o.comments = p.isSet(QStringLiteral("comments"));
    // Set only when given, so an empty optional tells "not given" apart from a value given empty;
    // the same holds for --letterhead below.
    if (p.isSet(QStringLiteral("rows")))
        o.rows = p.value(QStringLiteral("rows"));
    if (p.isSet(QStringLiteral("letterhead")))
        o.letterhead = p.value(QStringLiteral("letterhead"));
    o.library = p.value(QStringLiteral("library"));
    o.filter.object = p.value(QStringLiteral("object"));
    o.filter.material = p.value(QStringLiteral("material"));
    o.filter.instrument = p.value(QStringLiteral("instrument"));
    o.filter.search = p.value(QStringLiteral("search"));
    // One check for both bounds: each pair holds the option's name and the field it fills, and an
    // option not given leaves its field as it was.
    for (auto [option, day] : {std::pair{"from", &o.filter.from}, std::pair{"to", &o.filter.to}}) {
        if (!p.isSet(QLatin1String(option)))
            continue;
        *day = QDate::fromString(p.value(QLatin1String(option)), Qt::ISODate);
        if (!day->isValid()) {
            complain(err, TBiText{"--%1 — день в виде ГГГГ-ММ-ДД",
                                  "--%1 must be a day as YYYY-MM-DD"}(o.lang)
                              .arg(QLatin1String(option)));
            return false;
        }
    }
    o.yes = p.isSet(QStringLiteral("yes"));
    o.form = p.value(QStringLiteral("form"));
    // Left at -1 unless given; a value that is not a whole number, or is below 0, is a usage
    // error.
    if (p.isSet(QStringLiteral("index"))) {
        bool ok = false;
        o.index = p.value(QStringLiteral("index")).toInt(&ok);
        if (!ok || o.index < 0) {
            complain(err, TBiText{"--index — номер результата, начиная с 0",
                                  "--index must be a result number from 0"}(o.lang));
            return false;
        }
    }
    return true;
}

} // namespace

// The date is spelled in the C locale, so the month name is English whatever the system's
// language, and an invalid date leaves the field empty. The command sections come from the same
// tables as the help, in English; every text taken from them passes through roff, while the fixed
// parts are escaped by hand.
QString manPage(const QString& version, const QDate& built)
{
    const QString date =
        built.isValid() ? QLocale::c().toString(built, QStringLiteral("MMMM yyyy")) : QString();
    QString page =
        QStringLiteral(".TH qel\\-cli 1 \"%1\" \"QEL\\-1.Connect %2\" \"User Commands\"\n")
            .arg(date, roff(version));
    page += QStringLiteral(
        ".SH NAME\n"
        "qel\\-cli \\- the QEL\\-1 instrument, its archive files and the results library from "
        "the command line\n"
        ".SH SYNOPSIS\n"
        ".B qel\\-cli\n.I COMMAND\n.RI [ OPTIONS ]\n.br\n"
        ".B qel\\-cli\n.BR \\-\\-version \" | \" \\-\\-help\n"
        ".SH DESCRIPTION\n"
        ".B qel\\-cli\n"
        "does from a shell what the window of\n.BR QEL_Connect (1)\n"
        "does: it talks to the instrument over its serial port; reads, merges and reports "
        "archive files (\\fB*.qel1x\\fR); and keeps results in the library. Every failure "
        "prints one line on stderr, exits non\\-zero and writes nothing; no command waits "
        "for ever for a silent instrument.\n"
        ".SH COMMANDS\n");
    for (const TCommand& c : commands()) {
        page += QStringLiteral(".TP\n\\fB%1\\fR %2\n")
                    .arg(roff(QLatin1String(c.name)), roff(c.usage(enUS)));
        QString summary = c.summary(enUS);
        // The first letter is raised and a full stop added: "print the materials catalogue, ..."
        // becomes "Print the materials catalogue, ...".
        summary[0] = summary[0].toUpper();
        page += roff(summary) + QStringLiteral(".\n");
        if (c.details)
            page += roff(c.details(enUS).replace(u'\n', u' ')) + u'\n';
        // A command without options gets no indented .RS/.RE block at all.
        if (c.options.isEmpty())
            continue;
        page += QStringLiteral(".RS\n");
        for (const QString& name : c.options)
            if (const TOptionDef* d = findOption(name))
                page += manOption(*d);
        page += QStringLiteral(".RE\n");
    }
    page += QStringLiteral(".SH OPTIONS\nEvery command takes these.\n");
    for (const char* name : {"lang", "unit"})
        page += manOption(*findOption(QLatin1String(name)));
    page += QStringLiteral(".TP\n.BR \\-h \", \" \\-\\-help\nPrints the commands and options; "
                           "after a command, that command's.\n"
                           ".TP\n.BR \\-v \", \" \\-\\-version\n"
                           "Prints the version and the build date.\n"
                           ".SH ENVIRONMENT\n.TP\n.B QEL_LIBRARY\n"
                           "The library of the library commands when \\fB\\-\\-library\\fR is "
                           "not given.\n"
                           ".SH EXIT STATUS\n"
                           "0 on success; 1 on a failure (an archive read only in part "
                           "included); 2 on a command line that is not understood.\n"
                           ".SH SEE ALSO\n.BR QEL_Connect (1)\n");
    return page;
}

// The order matters: the language is guessed before the parse so that its errors are translated;
// --help is answered before any check of the command so it works on an incomplete line; the
// options are checked against the command only once the command is known; only then does the
// command run.
int run(const QStringList& args, QTextStream& out, QTextStream& err)
{
    Options o;
    o.lang = langOf(args);
    QCommandLineParser p;
    if (!parseLine(p, args, o.lang, err))
        return ExitUsage;
    const QStringList pos = p.positionalArguments();
    const TCommand* command = findCommand(pos);
    // A group's name alone, or with a word that names none of its commands.
    const QList<const TCommand*> group =
        command || pos.isEmpty() ? QList<const TCommand*>{} : groupCommands(pos.first());
    // Help for the command found, else for the group named, else for all commands, and success
    // whatever else the line holds.
    if (p.isSet(QStringLiteral("help"))) {
        out << helpText(command            ? QList<const TCommand*>{command}
                        : !group.isEmpty() ? group
                                           : allCommands(),
                        o.lang);
        return ExitOk;
    }
    if (pos.isEmpty()) {
        complain(err, TBiText{"команда не задана", "no command given"}(o.lang));
        err << commandList(allCommands(), o.lang);
        return ExitUsage;
    }
    // "library" alone says the group got no command; "library frob" says unknown command "library
    // frob"; "frob" says unknown command "frob". The list that follows is the group's when there
    // is one, else every command.
    if (!command) {
        if (!group.isEmpty() && pos.size() == 1)
            complain(err, TBiText{"%1: команда не задана", "%1: no command given"}(o.lang).arg(
                              pos.first()));
        else
            complain(err, TBiText{"неизвестная команда: %1", "unknown command: %1"}(o.lang).arg(
                              pos.mid(0, group.isEmpty() ? 1 : 2).join(u' ')));
        err << commandList(group.isEmpty() ? allCommands() : group, o.lang);
        return ExitUsage;
    }
    // Any option the command does not take, then any value it cannot read, ends in a usage error
    // before the command runs.
    if (!takesGivenOptions(*command, p, o.lang, err) || !readOptions(p, *command, pos, o, err))
        return ExitUsage;
    return command->run(o, out, err);
}

} // namespace qelcli
