// The dictionary, the translation of windows and the about window, without an instrument.
#include "WindowTexts.h"
#include "app/Workspace.h"
#include "data/StringGrid.h"
#include "data/Views.h"
#include "i18n/Messages.h"
#include "sim/SimArchive.h"
#include "windows/About.h"
#include "windows/LangForm.h"
#include "windows/Materials.h"
#include "windows/Objects.h"
#include "windows/ReportHeader.h"
#include "windows/ReportPreviewForm.h"
#include "windows/ScreenShots.h"
#include "windows/trans.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <functional>
#include <memory>

using testsupport::MessagePrompter;
using testsupport::windowTexts;

namespace {
// A workspace without an instrument, for windows that only show their texts.
TWorkspace& idleWorkspace()
{
    // One workspace shared by every test that needs one, created on first use and kept until the
    // program ends; nothing connects it, so windows built on it only show their texts.
    static TWorkspace workspace;
    return workspace;
}
} // namespace

namespace {

// The exact message the prompter receives for a text missing from the dictionary; tests compare
// prompter.messages against it, so its wording must match the translator's message.
QString missing(const QString& text)
{
    return QStringLiteral("No translate for:\n") + text;
}

using TWindowMaker = std::function<std::unique_ptr<QWidget>(IPrompter*)>;
using TApply = std::function<void(QWidget*, TLang)>;

// Turns a window class into a TApply, so one data-driven test can switch windows of different
// classes. The cast is unchecked, so the widget passed in must really be a T.
template <typename T> TApply applier()
{
    return [](QWidget* w, TLang lang) { static_cast<T*>(w)->ApplyLanguage(lang); };
}

} // namespace

// Registering both std::function types lets them be QTest data columns and be read back with
// QFETCH.
Q_DECLARE_METATYPE(TWindowMaker)
Q_DECLARE_METATYPE(TApply)

class TstTrans : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void dictionaryRowsAreUniqueBothWays();
    void accessKeysAreThoseOfDictionaryRows();
    void translateText_data();
    void translateText();
    void translateFormTakesTheClassesOfTheTable();
    void windowsGoToEnglishAndBackUnchanged_data();
    void windowsGoToEnglishAndBackUnchanged();
    void applyLanguageInForceLooksNothingUp();
    void versionLine_data();
    void versionLine();
    void aboutVersionLineFollowsTheSwitchWithoutAMessage();
    void aboutLinksOpenMailAndWeb();
    void qtDialogsFollowTheLanguage();
    void languageWindowChoosesWithTheKeyboard_data();
    void languageWindowChoosesWithTheKeyboard();
};

// Set before any window is built, so every test sees the same application display name. The same
// text is listed in translateText_data among the texts that translate to themselves.
void TstTrans::initTestCase()
{
    QApplication::setApplicationDisplayName(QStringLiteral("QEL-1.Connect"));
}

// Rows 10 and kCoreDictRows - 1 are checked by position, so inserting rows before them fails here.
// After that, each column must be free of duplicates. A Russian text that differs from its English
// must not appear as the English of another row, or a lookup could go either way.
void TstTrans::dictionaryRowsAreUniqueBothWays()
{
    const auto rows = Dictionary();
    // Rows past kCoreDictRows must exist; the core rows alone are not the whole dictionary.
    QVERIFY(rows.size() > size_t(kCoreDictRows));
    QCOMPARE(QString::fromUtf8(rows[10].ru), QStringLiteral("Сохранить как..."));
    QCOMPARE(QString::fromUtf8(rows[10].en), QStringLiteral("Save as…"));
    QCOMPARE(QString::fromUtf8(rows[kCoreDictRows - 1].en),
             QStringLiteral("Automatically increment counter in file name"));
    // A lookup never depends on the order of the rows.
    QSet<QString> ru, en;
    for (const TDictRow& r : rows) {
        QVERIFY2(!ru.contains(QString::fromUtf8(r.ru)), r.ru);
        QVERIFY2(!en.contains(QString::fromUtf8(r.en)), r.en);
        ru.insert(QString::fromUtf8(r.ru));
        en.insert(QString::fromUtf8(r.en));
    }
    // Rows whose two texts are equal, such as "OK", are skipped, because their English text is
    // necessarily in the Russian set.
    for (const TDictRow& r : rows)
        if (qstrcmp(r.ru, r.en) != 0)
            QVERIFY2(!ru.contains(QString::fromUtf8(r.en)), r.en);
}

// Each row of MnemonicRows, once its ampersands are stripped in both languages, must be a pair in
// Dictionary. The pair key joins the two texts with '|'.
void TstTrans::accessKeysAreThoseOfDictionaryRows()
{
    QSet<QString> rows;
    for (const TDictRow& r : Dictionary())
        rows.insert(QString::fromUtf8(r.ru) + u'|' + QString::fromUtf8(r.en));
    for (const TDictRow& r : MnemonicRows()) {
        const QString ru = QString::fromUtf8(r.ru), en = QString::fromUtf8(r.en);
        QVERIFY2(rows.contains(StripMnemonic(ru) + u'|' + StripMnemonic(en)), r.ru);
        // One key on a letter, in each language.
        for (const QString& text : {ru, en}) {
            // Exactly one '&' per text, and it must stand before a letter.
            QCOMPARE(text.count(u'&'), 1);
            QVERIFY2(text[text.indexOf(u'&') + 1].isLetter(), qPrintable(text));
            // WithMnemonic must restore the key from the bare text, which proves the mnemonic
            // table is what puts the keys back.
            QCOMPARE(WithMnemonic(StripMnemonic(text)), text);
        }
    }
    // "&&" collapses to a literal '&', while a single '&' is dropped.
    QCOMPARE(StripMnemonic(u"a&&b &c"_qs), u"a&b c"_qs);
    // A text with no mnemonic row comes back from WithMnemonic unchanged.
    QCOMPARE(WithMnemonic(u"Нет такого"_qs), u"Нет такого"_qs);
}

// found tells whether the lookup succeeded. Lookup is case-sensitive. Any code other than "RU"
// means English. A text already in the target language counts as not found, yet a row whose two
// languages share one text counts as found.
void TstTrans::translateText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("found");
    // An empty text counts as found and yields an empty result.
    QTest::newRow("empty") << QString() << "EN" << QString() << true;
    QTest::newRow("to English") << "Сохранить как..."
                                << "EN"
                                << "Save as…" << true;
    QTest::newRow("to Russian") << "Save as…"
                                << "RU"
                                << "Сохранить как..." << true;
    QTest::newRow("other code means English") << "Выход"
                                              << "DE"
                                              << "Exit" << true;
    QTest::newRow("case counts") << "save"
                                 << "RU"
                                 << "save" << false;
    QTest::newRow("unknown") << "Нет такого"
                             << "EN"
                             << "Нет такого" << false;
    QTest::newRow("already English") << "Save"
                                     << "EN"
                                     << "Save" << false;
    QTest::newRow("already Russian") << "Сохранить"
                                     << "RU"
                                     << "Сохранить" << false;
    // Captions with an access key are looked up without it and get the other language's.
    QTest::newRow("key to English") << "&Файл"
                                    << "EN"
                                    << "&File" << true;
    QTest::newRow("key to Russian") << "&File"
                                    << "RU"
                                    << "&Файл" << true;
    QTest::newRow("key inside") << "Сохранить &как..."
                                << "EN"
                                << "Save &as…" << true;
    // The key lands where the target's own mnemonic row puts it, not at the same letter position:
    // "E&xit" becomes "В&ыход".
    QTest::newRow("key on another letter") << "E&xit"
                                           << "RU"
                                           << "В&ыход" << true;
    // With no mnemonic row for the caption, the leading '&' is kept in front of the translation.
    QTest::newRow("key of a caption without its own") << "&Материалы"
                                                      << "EN"
                                                      << "&Materials" << true;
    QTest::newRow("key of an unknown text") << "&Нет такого"
                                            << "EN"
                                            << "&Нет такого" << false;
    // "&&" is a literal ampersand, not a key; stripped it becomes "&", which is not in the
    // dictionary.
    QTest::newRow("plain ampersand") << "&&"
                                     << "EN"
                                     << "&&" << false;
    // Texts that are the same in both languages come back unchanged and count as found, whichever
    // way they go.
    for (const char* same : {"-", "OK", "Русский", "English", "QEL-1.Connect", "100 %"}) {
        QTest::addRow("%s to EN", same) << same << "EN" << same << true;
        QTest::addRow("%s to RU", same) << same << "RU" << same << true;
    }
}

// Each row is checked three ways: the returned flag, the output text and the callback calls.
void TstTrans::translateText()
{
    QFETCH(QString, text);
    QFETCH(QString, target);
    QFETCH(QString, result);
    QFETCH(bool, found);
    QStringList missed;
    // out starts as "stale" to prove TranslateText always writes its output; when the text is not
    // found, the output gets the input back.
    QString out = QStringLiteral("stale");
    QCOMPARE(TranslateText(text, target, out, [&missed](const QString& t) { missed << t; }), found);
    QCOMPARE(out, result);
    // The callback gets the text as given, '&' included, and is called exactly once, and only when
    // the lookup fails.
    QCOMPARE(missed, found ? QStringList() : QStringList{text});
}

// One of each kind of control, and what must stay as it is.
void TstTrans::translateFormTakesTheClassesOfTheTable()
{
    // Builds one control of each kind. Some must be translated; others must stay as they are: the
    // toolbar's own view action, the line edit's typed text, the radio button, the combo's inner
    // line edit, the label marked composed, and the child dialog. The first two switches must
    // raise no message, so the unknown radio text and combo tip are never looked up.
    QWidget form;
    form.setWindowTitle(QStringLiteral("О программе"));
    form.setToolTip(QStringLiteral("Написать письмо"));
    auto* implied = new QAction(QStringLiteral("Сохранить как..."), &form);
    auto* own = new QAction(QStringLiteral("Печать..."), &form);
    own->setToolTip(QStringLiteral("Напечатать отчёт"));
    own->setStatusTip(QStringLiteral("Напечатать отчёт"));
    auto* sameTip = new QAction(QStringLiteral("Открыть"), &form);
    sameTip->setToolTip(QStringLiteral("Открыть"));
    auto* bar = new QMenuBar(&form);
    QMenu* menu = bar->addMenu(QStringLiteral("Файл"));
    menu->addAction(implied);
    menu->addSeparator();
    auto* tools = new QToolBar(QStringLiteral("Панель"), &form); // its own item stays
    tools->addAction(own); // a button of the same action: translated once
    auto* plainTool = new QToolButton(&form);
    plainTool->setText(QStringLiteral("Обновить"));
    auto* button = new QPushButton(QStringLiteral("Выход"), &form);
    button->setToolTip(QStringLiteral("Выход"));
    auto* box = new QGroupBox(QStringLiteral("Прибор"), &form);
    auto* label = new QLabel(QStringLiteral("Версия:"), box);
    auto* edit = new QLineEdit(QStringLiteral("Файл"), &form);
    edit->setToolTip(QStringLiteral("Написать письмо"));
    auto* check = new QCheckBox(QStringLiteral("Счётчик"), &form);
    auto* tabs = new QTabWidget(&form);
    tabs->addTab(new QWidget, QStringLiteral("Материалы"));
    auto* radio = new QRadioButton(QStringLiteral("Нет такого"), &form);
    auto* combo = new QComboBox(&form);
    combo->setEditable(true);
    combo->lineEdit()->setToolTip(QStringLiteral("Нет такого"));
    auto* composed = new QLabel(QStringLiteral("1.0 от 01.01.2020"), &form);
    MarkComposed(composed);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, &form);
    auto* dialog = new QDialog(&form); // translates itself
    dialog->setWindowTitle(QStringLiteral("Материалы"));

    // A snapshot of every text in Russian, compared after the round trip back.
    const QMap<QString, QString> russian = windowTexts(&form);
    MessagePrompter prompter;
    TranslateForm(&form, QStringLiteral("EN"), &prompter);
    // The unknown texts in the radio button and the combo's line edit raised no message, which
    // shows they were never looked up.
    QCOMPARE(prompter.messages, QStringList());
    QCOMPARE(form.windowTitle(), QStringLiteral("About"));
    QCOMPARE(form.toolTip(), QStringLiteral("Write e-mail"));
    QCOMPARE(implied->text(), QStringLiteral("Save as…"));
    // The implied action has no tooltip of its own, so its tooltip follows the translated text.
    QCOMPARE(implied->toolTip(), QStringLiteral("Save as…"));
    QCOMPARE(own->text(), QStringLiteral("Print..."));
    QCOMPARE(own->toolTip(), QStringLiteral("Print report"));
    QCOMPARE(own->statusTip(), QStringLiteral("Print report"));
    QCOMPARE(sameTip->toolTip(), QStringLiteral("Open"));
    QCOMPARE(menu->title(), QStringLiteral("File"));
    QCOMPARE(tools->toggleViewAction()->text(), QStringLiteral("Панель"));
    QCOMPARE(plainTool->text(), QStringLiteral("Refresh"));
    QCOMPARE(button->text(), QStringLiteral("Exit"));
    QCOMPARE(button->toolTip(), QStringLiteral("Exit"));
    QCOMPARE(box->title(), QStringLiteral("Device"));
    QCOMPARE(label->text(), QStringLiteral("Version:"));
    QCOMPARE(edit->text(), QStringLiteral("Файл")); // what the user typed
    QCOMPARE(edit->toolTip(), QStringLiteral("Write e-mail"));
    QCOMPARE(check->text(), QStringLiteral("Counter"));
    QCOMPARE(tabs->tabText(0), QStringLiteral("Materials"));
    QCOMPARE(radio->text(), QStringLiteral("Нет такого"));
    QCOMPARE(composed->text(), QStringLiteral("1.0 от 01.01.2020"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Материалы"));
    // The standard Cancel button shows Qt's own English text here.
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));

    // Switching back must restore the snapshot exactly.
    TranslateForm(&form, QStringLiteral("RU"), &prompter);
    QCOMPARE(prompter.messages, QStringList());
    QCOMPARE(windowTexts(&form), russian);
    // The tab's caption is also checked directly.
    QCOMPARE(tabs->tabText(0), QStringLiteral("Материалы"));

    // A text missing from the dictionary is said once, left as it is, and the rest goes on.
    label->setText(QStringLiteral("Нет такого"));
    // The form is in Russian again, so the English switch looks everything up: only the unknown
    // label is reported, and the other controls are still translated.
    TranslateForm(&form, QStringLiteral("EN"), &prompter);
    QCOMPARE(prompter.messages, QStringList{missing(QStringLiteral("Нет такого"))});
    QCOMPARE(label->text(), QStringLiteral("Нет такого"));
    QCOMPARE(check->text(), QStringLiteral("Counter"));
}

// Each row supplies a maker that builds the window with the given prompter, its applier, and the
// title expected in English. The preview runs a table report over generated results. Its title is
// the report's own and stays Russian, which is why the check in the test skips the key "title".
void TstTrans::windowsGoToEnglishAndBackUnchanged_data()
{
    QTest::addColumn<TWindowMaker>("make");
    QTest::addColumn<TApply>("apply");
    QTest::addColumn<QString>("englishTitle");
    QTest::newRow("about") << TWindowMaker([](IPrompter* p) {
        auto w = std::make_unique<TAboutBox>(p);
        w->show(); // the version line is built
        return std::unique_ptr<QWidget>(std::move(w));
    }) << applier<TAboutBox>()
                           << "About";
    QTest::newRow("materials") << TWindowMaker([](IPrompter* p) {
        return std::unique_ptr<QWidget>(std::make_unique<TMatForm>(p));
    }) << applier<TMatForm>() << "Materials";
    QTest::newRow("objects") << TWindowMaker([](IPrompter* p) {
        return std::unique_ptr<QWidget>(std::make_unique<TObjForm>(p));
    }) << applier<TObjForm>() << "Objects";
    QTest::newRow("screen") << TWindowMaker([](IPrompter* p) {
        return std::unique_ptr<QWidget>(std::make_unique<TScreenForm>(idleWorkspace(), p));
    }) << applier<TScreenForm>()
                            << "Screenshot";
    QTest::newRow("report header") << TWindowMaker([](IPrompter* p) {
        return std::unique_ptr<QWidget>(std::make_unique<TReportHeaderForm>(p));
    }) << applier<TReportHeaderForm>()
                                   << "Report header";
    QTest::newRow("preview") << TWindowMaker([](IPrompter* p) {
        auto w = std::make_unique<TReportPreviewForm>(p);
        QList<TCalcQEL> results = makeArchive(30, 3, 20);
        TStringGrid grid;
        FillBasicGrid(grid, results, ruRU, puKPa);
        TReportChoice c;
        c.kind = TReportKind::Table;
        c.First = 1;
        c.Count = 30;
        w->Execute(std::make_unique<TPreparedReport>(grid, results, c, ruRU));
        return std::unique_ptr<QWidget>(std::move(w));
    }) << applier<TReportPreviewForm>()
                             << "Измеренные значения воздухопроницаемости";
}

// The snapshot taken right after construction is taken to be Russian. Switching to English must
// raise no message and leave no Cyrillic text, apart from the listed exceptions. Switching back
// must reproduce the snapshot, so the round trip loses nothing.
void TstTrans::windowsGoToEnglishAndBackUnchanged()
{
    QFETCH(TWindowMaker, make);
    QFETCH(TApply, apply);
    QFETCH(QString, englishTitle);
    MessagePrompter prompter;
    const std::unique_ptr<QWidget> w = make(&prompter);
    const QMap<QString, QString> russian = windowTexts(w.get());
    apply(w.get(), enUS);
    QCOMPARE(prompter.messages, QStringList());
    QCOMPARE(w->windowTitle(), englishTitle);
    const QMap<QString, QString> english = windowTexts(w.get());
    // Every text a letter of which is Cyrillic has changed, except the names of the
    // languages, the text the user typed and the report's own title.
    for (auto it = english.cbegin(); it != english.cend(); ++it)
        if (it.value().contains(QRegularExpression(QStringLiteral("[А-Яа-я]"))) &&
            it.value() != QStringLiteral("Русский") && it.key() != QStringLiteral("title"))
            QFAIL(qPrintable(it.key() + QStringLiteral(": ") + it.value()));
    // Going back to Russian must also stay silent and match the first snapshot.
    apply(w.get(), ruRU);
    QCOMPARE(prompter.messages, QStringList());
    QCOMPARE(windowTexts(w.get()), russian);
}

// ApplyLanguage with the language already in force does nothing: the unknown title is neither
// looked up nor reported. The first switch to English reports it once. Applying English again adds
// no second message.
void TstTrans::applyLanguageInForceLooksNothingUp()
{
    MessagePrompter prompter;
    TScreenForm form(idleWorkspace(), &prompter);
    form.setWindowTitle(QStringLiteral("Нет такого"));
    form.ApplyLanguage(ruRU);
    QCOMPARE(form.windowTitle(), QStringLiteral("Нет такого"));
    QCOMPARE(prompter.messages, QStringList());
    form.ApplyLanguage(enUS);
    QCOMPARE(prompter.messages, QStringList{missing(QStringLiteral("Нет такого"))});
    form.ApplyLanguage(enUS);
    QCOMPARE(prompter.messages.size(), 1);
}

// lang is stored as int in the data columns and cast back to TLang in the test.
void TstTrans::versionLine_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("lang");
    QTest::addColumn<QString>("line");
    QTest::newRow("Russian") << "1.0.3.12" << int(ruRU) << "1.0.3.12 от 12.08.2022";
    QTest::newRow("English") << "1.0.3.12" << int(enUS) << "1.0.3.12, 12.08.2022";
    // An empty version is replaced by the English notice, followed by the same separator as
    // English.
    QTest::newRow("no version") << "" << int(enUS) << "No version information found, 12.08.2022";
}

void TstTrans::versionLine()
{
    QFETCH(QString, version);
    QFETCH(int, lang);
    QFETCH(QString, line);
    const QLocale russia(QLocale::Russian, QLocale::Russia);
    // The same Russian locale is passed for every row, so the date text is the same in all rows;
    // only the joining words depend on lang.
    QCOMPARE(VersionLine(FileVersionText(version), QDate(2022, 8, 12), TLang(lang), russia), line);
}

// The version must be four dot-separated numbers, and the link date must be valid and not later
// than today in UTC. The box must be shown to build its version line. The date is formatted in the
// default locale's short form. The separator changes from " от " to ", " on the switch, and no
// message is raised.
void TstTrans::aboutVersionLineFollowsTheSwitchWithoutAMessage()
{
    // The program's own version has four numbers; the date is the source's, in UTC.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$"))
                .match(GetFileVersionText())
                .hasMatch());
    QVERIFY(GetLinkDate().isValid());
    QVERIFY(GetLinkDate() <= QDateTime::currentDateTimeUtc().date());

    MessagePrompter prompter;
    TAboutBox box(&prompter);
    box.show();
    const QString date = QLocale().toString(GetLinkDate(), QLocale::ShortFormat);
    QCOMPARE(box.versionLabel()->text(), GetFileVersionText() + QStringLiteral(" от ") + date);
    box.ApplyLanguage(enUS);
    QCOMPARE(prompter.messages, QStringList());
    QCOMPARE(box.versionLabel()->text(), GetFileVersionText() + QStringLiteral(", ") + date);
    QCOMPARE(box.label("Label1")->text(), QStringLiteral("Version:"));
}

// The URL opener is replaced by a recorder, so clicks open nothing outside. The box has no
// prompter here.
void TstTrans::aboutLinksOpenMailAndWeb()
{
    TAboutBox box(nullptr);
    QList<QUrl> opened;
    box.setUrlOpener([&](const QUrl& url) { opened.append(url); });
    box.show();
    // Clicks are sent only after the window is exposed, so they reach a mapped widget.
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QLabel* tech = box.label("LabelEMailTech");
    QCOMPARE(tech->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(tech->font().underline());
    QTest::mouseClick(tech, Qt::LeftButton);
    QTest::mouseClick(box.label("LabelWWW"), Qt::LeftButton);
    QTest::mouseClick(box.label("LabelInfo"), Qt::LeftButton); // a caption, not a link
    // Only the two link labels record a URL, in click order; the click on LabelInfo adds nothing.
    QCOMPARE(opened,
             (QList<QUrl>{QUrl(QStringLiteral("mailto:support@example.com?Subject=QEL-1.Connect")),
                          QUrl(QStringLiteral("http://www.example.com"))}));
}

// LoadQtTranslation returns true when Qt's own translations are installed. Buttons built after a
// load show that language's texts. The first pair is scoped so its widgets are destroyed before
// the switch back.
void TstTrans::qtDialogsFollowTheLanguage()
{
    QVERIFY(LoadQtTranslation(ruRU));
    {
        QMessageBox box(QMessageBox::Question, QString(), QString(),
                        QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Да"));
        QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
    }
    QVERIFY(LoadQtTranslation(enUS));
    QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Yes);
    QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Yes"));
}

void TstTrans::languageWindowChoosesWithTheKeyboard_data()
{
    // Each key is one int: the key code, with any modifier bits ORed in. lang is the index
    // expected to be chosen.
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("lang");
    QTest::newRow("Enter") << QList<int>{Qt::Key_Return} << 0;
    QTest::newRow("arrow and Enter") << QList<int>{Qt::Key_Down, Qt::Key_Enter} << 1;
    QTest::newRow("arrows back and Enter")
        << QList<int>{Qt::Key_Down, Qt::Key_Up, Qt::Key_Return} << 0;
    // Alt+E reaches the choice at index 1 through its access key.
    QTest::newRow("Alt+E") << QList<int>{int(Qt::AltModifier) | Qt::Key_E} << 1;
}

// Keys go to the focused widget, or to the form when nothing has focus. The form must close
// accepted with Lang set to the expected index.
void TstTrans::languageWindowChoosesWithTheKeyboard()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, lang);
    TLanguageForm form;
    // Lang starts at the other value, so the final comparison proves the keys set it.
    form.Lang = 1 - lang; // so that the choice shows
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    for (const int key : keys) {
        QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : &form;
        // The int is split back into the key code and the modifier bits.
        QTest::keyClick(to, Qt::Key(key & ~Qt::KeyboardModifierMask),
                        Qt::KeyboardModifiers(key & Qt::KeyboardModifierMask));
    }
    // Closing may happen after the key event returns, so this polls until the form is hidden.
    QTRY_VERIFY(!form.isVisible());
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(form.Lang, lang);
}

// QTEST_MAIN creates a QApplication, which the widgets in these tests need.
QTEST_MAIN(TstTrans)
#include "tst_trans.moc"
