// The front of qel-cli: the command table, the options, the help, one parse of the line.
#include "CliApp.h"
#include "LibraryCommands.h"

#include "Commands.h"

#include <QCommandLineParser>

namespace qelcli {

namespace {

struct TOptionDef
{
    const char* name;
    const char* valueName; // null for a flag
    TText help;
    const char* defaultValue = nullptr;
};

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
     {"Библиотека, в которую также импортировать сохраненное.",
      "Library that also gets what is saved."}},
    {"by",
     "object|material|day|instrument",
     {"Группировать по объекту, материалу, дню или прибору.",
      "Group by object, material, day or instrument."}},
    {"all", nullptr, {"Все результаты.", "Every result."}},
    {"lang", "en|ru", {"Язык текстов: en или ru.", "Language of the texts: en or ru."}, "en"},
    {"unit",
     "unit",
     {"Единица давления: kpa, atm, kgf или mmhg.", "Pressure unit: kpa, atm, kgf or mmhg."},
     "kpa"},
};

// Options every command takes.
const QStringList kCommon{QStringLiteral("lang"), QStringLiteral("unit"), QStringLiteral("help")};

const TCommandTable& commands()
{
    static const TCommandTable table = [] {
        TCommandTable t;
        addInstrumentCommands(t);
        addFileCommands(t);
        addReportCommands(t);
        addCatalogueCommands(t);
        addStatsCommands(t);
        // A new group of commands registers itself here, from a file of its own.
        return t;
    }();
    return table;
}

const TCommand* findCommand(const QString& name)
{
    for (const TCommand& c : commands())
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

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
    return QStringLiteral("      %1  %2\n").arg(head, -22).arg(d.help(lang));
}

QString commandHelp(const TCommand& c, TLang lang)
{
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

QString commandList(TLang lang)
{
    QString text = TText{"Команды:\n", "Commands:\n"}(lang);
    for (const TCommand& c : commands())
        text += QStringLiteral("  %1 %2\n").arg(QLatin1String(c.name), c.usage(lang));
    return text;
}

// The help of one command, or of all of them.
QString helpText(const TCommand* only, TLang lang)
{
    QString text =
        TText{"Командная строка QEL-1.Connect.\n", "QEL-1.Connect command line.\n"}(lang) +
        TText{"Вызов: qel-cli КОМАНДА [параметры]\n\n",
              "Usage: qel-cli COMMAND [options]\n\n"}(lang);
    if (only) {
        text += commandHelp(*only, lang);
    } else {
        text += TText{"Команды:\n", "Commands:\n"}(lang);
        for (const TCommand& c : commands())
            text += commandHelp(c, lang);
    }
    text += TText{"Параметры всех команд:\n", "Options of every command:\n"}(lang);
    for (const char* name : {"lang", "unit"})
        text += optionLine(*findOption(QLatin1String(name)), lang);
    text += QStringLiteral("      %1  %2\n")
                .arg(QStringLiteral("-h, --help"), -22)
                .arg(TText{"Показать эту справку.", "Show this help."}(lang));
    return text;
}

// The language asked for, looked up before the line is parsed so that even a parse error
// is told in it.
TLang langOf(const QStringList& args)
{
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
    if (lang != QLatin1String("en") && lang != QLatin1String("ru")) {
        complain(err, TText{"--lang принимает en или ru", "--lang must be en or ru"}(o.lang));
        return false;
    }
    static const QStringList units{"kpa", "atm", "kgf", "mmhg"};
    const int unit = int(units.indexOf(unitText.toLower()));
    if (unit < 0) {
        complain(err, TText{"--unit принимает kpa, atm, kgf или mmhg",
                            "--unit must be kpa, atm, kgf or mmhg"}(o.lang));
        return false;
    }
    o.lang = lang == QLatin1String("ru") ? ruRU : enUS;
    o.unit = EPressureUnits(unit);
    return true;
}

} // namespace

int run(const QStringList& args, QTextStream& out, QTextStream& err)
{
    // The library's commands take options of their own (filters), so they parse the line.
    if (args.size() > 1 && args.at(1) == QLatin1String("library"))
        return runLibrary(args, out, err);
    Options o;
    o.lang = langOf(args);
    QCommandLineParser p;
    p.addHelpOption();
    for (const TOptionDef& d : kOptions) {
        QCommandLineOption opt(QString::fromLatin1(d.name), d.help(o.lang));
        if (d.valueName)
            opt.setValueName(QString::fromLatin1(d.valueName));
        if (d.defaultValue)
            opt.setDefaultValue(QString::fromLatin1(d.defaultValue));
        p.addOption(opt);
    }
    if (!p.parse(args)) {
        if (!p.unknownOptionNames().isEmpty())
            complain(err, TText{"неизвестный параметр: --%1", "unknown option: --%1"}(o.lang).arg(
                              p.unknownOptionNames().first()));
        else
            complain(err, p.errorText());
        return ExitUsage;
    }
    const QStringList pos = p.positionalArguments();
    const TCommand* command = pos.isEmpty() ? nullptr : findCommand(pos.first());
    if (p.isSet(QStringLiteral("help"))) {
        out << helpText(command, o.lang);
        return ExitOk;
    }
    if (pos.isEmpty()) {
        complain(err, TText{"команда не задана", "no command given"}(o.lang));
        err << commandList(o.lang);
        return ExitUsage;
    }
    if (!command) {
        complain(err,
                 TText{"неизвестная команда: %1", "unknown command: %1"}(o.lang).arg(pos.first()));
        err << commandList(o.lang);
        return ExitUsage;
    }
    for (const QString& name : p.optionNames()) {
        const TOptionDef* d = findOption(name);
        const QString known = d ? QString::fromLatin1(d->name) : name;
        if (!command->options.contains(known) && !kCommon.contains(known) &&
            name != QLatin1String("h") && name != QLatin1String("?")) {
            complain(err, TText{"%1: нет параметра --%2", "%1 takes no --%2"}(o.lang).arg(
                              pos.first(), name));
            return ExitUsage;
        }
    }
    if (!readLangAndUnit(p.value(QStringLiteral("lang")), p.value(QStringLiteral("unit")), o, err))
        return ExitUsage;
    o.command = pos.first();
    o.files = pos.mid(1);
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
    if (p.isSet(QStringLiteral("rows")))
        o.rows = p.value(QStringLiteral("rows"));
    if (p.isSet(QStringLiteral("letterhead")))
        o.letterhead = p.value(QStringLiteral("letterhead"));
    o.library = p.value(QStringLiteral("library"));
    if (p.isSet(QStringLiteral("index"))) {
        bool ok = false;
        o.index = p.value(QStringLiteral("index")).toInt(&ok);
        if (!ok || o.index < 0) {
            complain(err, TText{"--index — номер результата, начиная с 0",
                                "--index must be a result number from 0"}(o.lang));
            return ExitUsage;
        }
    }
    return command->run(o, out, err);
}

} // namespace qelcli
