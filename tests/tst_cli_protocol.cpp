// qel-cli protocol from archive files and from the library, and the library's records of
// the protocols issued: the PDF read back with pdftotext, the verdicts on stdout in both
// languages, a form that is not one, a number issued twice, the PDF given back byte for byte.
#include "CliProcess.h"
#include "PdfText.h"
#include "ResultBuilder.h"
#include "TestSupport.h"
#include "library/Library.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Result = testsupport::TCliRun;

// Each slot runs the built qel-cli as a child process against files kept in one temporary
// directory, which lives as long as the test object.
class TestCliProtocol : public QObject
{
    Q_OBJECT

    QTemporaryDir fDir;
    // Path of the archive written by initTestCase; the later slots read it, so initTestCase has to
    // run before them, as QtTest arranges.
    QString fFile;

    QString path(const QString& name) const { return fDir.filePath(name); }

    // Starts from the system environment and then points the config and runtime directories at the
    // temporary directory, so settings in the user's own config directory are not read; dropping
    // QEL_LIBRARY keeps a value from the caller's environment out of the child, so a library is
    // used only where a test passes --library.
    Result runCli(const QStringList& args) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QEL_CONFIG_DIR"), fDir.path()); // no settings of the user's
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), fDir.path());
        env.remove(QStringLiteral("QEL_LIBRARY"));
        // QEL_CLI is a string macro for the binary's path, supplied by the build.
        return testsupport::runCliProcess(QStringLiteral(QEL_CLI), args, env);
    }

    // A form of this number with `requirements` as its JSON gives them.
    QString writeForm(const QString& name, const QByteArray& json) const
    {
        // Any file of the same name is overwritten, so the badForm rows reuse f.json. A short
        // write counts as a failure, and qFatal stops the whole run instead of failing one test.
        QFile f(path(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(json) != json.size())
            qFatal("cannot write the form");
        return f.fileName();
    }
    // Pieces are put in by substitution: %2 is raw JSON for the requirements, and %3 follows it
    // directly, so extra must begin with a comma, as the amendment's `, "replaces": "L-1"` does.
    // The number goes in unescaped, so it must not contain quotes.
    static QByteArray form(const QString& number, const QString& requirements,
                           const QString& extra = {})
    {
        return QStringLiteral(R"({"number": "%1", "issued": "2026-05-04", "customer": "ACME",)"
                              R"( "rule": "each", "requirements": %2 %3})")
            .arg(number, requirements, extra)
            .toUtf8();
    }

    static QString pdfText(const QString& file) { return testsupport::pdfText(file); }
    // Gives an empty array when the file can't be opened, so an output that was never written
    // fails the %PDF or equality checks instead of stopping the test.
    static QByteArray bytes(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    // Writes one archive of five results. The last field of each timestamp is the result's number,
    // so №5 is the newest.
    void initTestCase()
    {
        QVERIFY(fDir.isValid());
        fFile = path(QStringLiteral("a.qel1x"));
        // Мост: m 0.5 and 1.0; Dam: 1.5 and 2.5; Free: no requirement anywhere.
        QList<TCalcQEL> results;
        // char16_t literals keep the Cyrillic object name as UTF-16 for QStringView.
        const std::tuple<int, const char16_t*, float> rows[] = {{1, u"Мост", 0.5f},
                                                                {2, u"Dam", 1.5f},
                                                                {3, u"Мост", 1.0f},
                                                                {4, u"Dam", 2.5f},
                                                                {5, u"Free", 3.0f}};
        for (const auto& [num, object, m] : rows)
            results << TResultBuilder()
                           .number(uint16_t(num))
                           .at({26, 5, 1, 10, int8_t(num)})
                           .object(QStringView(object))
                           .m(m)
                           .build();
        QFile f(fFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(testsupport::archiveFileBytes(results));
    }

    void fromFiles_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("verdicts");
        // Traced against the form in fromFiles: Мост needs m at least 0.6 and has 0.5 and 1.0, so
        // it fails. Dam needs 1.0 and has 1.5 and 2.5, so it passes. Free has no requirement and
        // gets no line.
        QTest::newRow("en") << "en" << u"Dam: conforms\nМост: does not conform\n"_qs;
        QTest::newRow("ru") << "ru" << u"Dam: соответствует\nМост: не соответствует\n"_qs;
    }
    // The verdicts of the objects with a requirement on stdout, the PDF with its number.
    void fromFiles()
    {
        QFETCH(QString, lang);
        QFETCH(QString, verdicts);
        // The number carries the language, for example П-7/en, so each row's PDF holds a number of
        // its own for the check against its text.
        const QString formFile =
            writeForm("f.json", form(u"П-7/"_qs + lang,
                                     R"({"Мост": {"min_m": 0.6}, "Dam": {"min_m": 1.0}})"));
        // Separate outputs keep the two rows from overwriting each other.
        const QString out = path("p-" + lang + ".pdf");
        const Result r =
            runCli({"protocol", fFile, "--form", formFile, "--out", out, "--lang", lang});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out, verdicts);
        // %PDF is the signature at the start of every PDF file.
        QVERIFY(bytes(out).startsWith("%PDF"));
        QVERIFY(pdfText(out).contains(u"П-7/"_qs + lang));
    }

    void badForm_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("says");
        // A parse failure and a missing number must both name the form file in the message. A
        // minimum given as a string must name min_m.
        QTest::newRow("no number") << QByteArray(R"({"issued": "2026-05-04"})") << "f.json";
        QTest::newRow("not JSON") << QByteArray("{") << "f.json";
        QTest::newRow("minimum not a number")
            << form("X", R"({"Dam": {"min_m": "high"}})") << "min_m";
    }
    // A form that is not one: exit 1, the reason, no file.
    void badForm()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, says);
        const QString out = path("bad.pdf");
        const Result r =
            runCli({"protocol", fFile, "--form", writeForm("f.json", json), "--out", out});
        // Exit 1 means the form was refused; the usage check below expects 2.
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("qel-cli: ") && r.err.contains(says), qPrintable(r.err));
        QVERIFY(!QFile::exists(out));

        // Leaving out --form is a usage error, exit 2, and again no PDF is written.
        const Result usage = runCli({"protocol", fFile, "--out", out});
        QCOMPARE(usage.exitCode, 2);
        QVERIFY(!QFile::exists(out));
    }

    // With a library: the library's requirement for an object the form leaves out, the
    // protocol kept, listed, given back byte for byte; its number never issued again; an
    // amendment names the one it replaces.
    void withLibrary()
    {
        const QString lib = path("lib/Library.sqlite");
        // mkpath also returns true if the folder already exists.
        QVERIFY(QDir().mkpath(path("lib")));
        // The import puts all five archive results into the library, so the protocol runs below
        // give no archive file.
        QCOMPARE(runCli({"library", "import", fFile, "--library", lib}).exitCode, 0);
        {
            // Scoped in braces so the TLibrary is destroyed before the next CLI run opens the same
            // file.
            TLibrary l;
            QVERIFY(l.open(lib, enUS));
            // Dam's minimum comes from the library only. Free also gets 9.0 here, but the form's
            // 1.0 for Free is expected to take precedence.
            QVERIFY(l.setRequirement("Dam", TRequirement{std::nullopt, 2.0}));
            QVERIFY(l.setRequirement("Free", TRequirement{std::nullopt, 9.0}));
        }
        const QString formFile = writeForm("l.json", form("L-1", R"({"Free": {"min_m": 1.0}})"));
        const QString out = path("l1.pdf");
        // base ends with --out, so each run appends its own output path and any further options.
        const QStringList base{"protocol", "--library", lib, "--form", formFile, "--out"};
        const Result r = runCli(base + QStringList{out});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // Free's m of 3.0 meets the form's 1.0 but would fail the library's 9.0. Dam's 1.5 and 2.5
        // fall short of 2.0 on 1.5. Мост has no requirement anywhere and gets no line.
        QCOMPARE(r.out, u"Free: conforms\nDam: does not conform\n"_qs);
        // Kept for the size, the hash and the byte comparison with the PDF given back.
        const QByteArray issued = bytes(out);
        QVERIFY(pdfText(out).contains("L-1"));

        // The same number: refused before anything is written.
        const QString again = path("again.pdf");
        // Same form, so the same number L-1: exit 1 with the Russian message, and nothing at
        // again.pdf.
        const Result refused = runCli(base + QStringList{again, "--lang", "ru"});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(u"L-1 уже выдан"_qs), qPrintable(refused.err));
        QVERIFY(!QFile::exists(again));

        // L-2 amends L-1. With --object Dam only Dam's results, №2 and №4, are taken, which is why
        // the listing shows 2 for it.
        const QString amendForm = writeForm(
            "l2.json", form("L-2", R"({"Free": {"min_m": 1.0}})", R"(, "replaces": "L-1")"));
        QCOMPARE(runCli({"protocol", "--library", lib, "--form", amendForm, "--out", path("l2.pdf"),
                         "--object", "Dam"})
                     .exitCode,
                 0);

        const Result listed = runCli({"library", "protocols", "--library", lib});
        QCOMPARE(listed.exitCode, 0);
        // Tab-separated: a header line, then one line per protocol in the order they were issued.
        const QStringList lines = listed.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        // Hex digest of the SHA-256 of the first PDF's bytes, compared with the listing and with
        // the JSON.
        const QString sha = QString::fromLatin1(
            QCryptographicHash::hash(issued, QCryptographicHash::Sha256).toHex());
        // L-1 has an empty replaces field and 5 results, all of the imported ones.
        QCOMPARE(lines[1], QStringList({"L-1", "2026-05-04", "", "ACME", "5",
                                        QString::number(issued.size()), sha})
                               .join('\t'));
        // Only the prefix is checked, since L-2's size and hash are not worked out here.
        QVERIFY(lines[2].startsWith("L-2\t2026-05-04\tL-1\tACME\t2\t"));

        const Result json = runCli({"library", "protocols", "--library", lib, "--json"});
        QCOMPARE(json.exitCode, 0);
        const QJsonArray array = QJsonDocument::fromJson(json.out.toUtf8()).array();
        QCOMPARE(array.size(), 2);
        QCOMPARE(array[0]["number"].toString(), "L-1");
        // An original protocol has null for replaces rather than an empty string.
        QVERIFY(array[0]["replaces"].isNull());
        QCOMPARE(array[0]["sha256"].toString(), sha);
        QCOMPARE(array[0]["size"].toInteger(), issued.size());
        QCOMPARE(array[1]["replaces"].toString(), "L-1");
        QCOMPARE(array[1]["results"].toInt(), 2);

        const QString back = path("back.pdf");
        // The stored PDF has to come back exactly as the bytes issued first.
        QCOMPARE(runCli({"library", "protocol", "L-1", "--library", lib, "--out", back}).exitCode,
                 0);
        QVERIFY(bytes(back) == issued);
        // An unknown number fails with exit 1 and creates no file.
        const Result none =
            runCli({"library", "protocol", "L-9", "--library", lib, "--out", path("none.pdf")});
        QCOMPARE(none.exitCode, 1);
        QVERIFY(!QFile::exists(path("none.pdf")));
    }
};

} // namespace

// Builds main on QCoreApplication, since no GUI is needed.
QTEST_GUILESS_MAIN(TestCliProtocol)
#include "tst_cli_protocol.moc"
