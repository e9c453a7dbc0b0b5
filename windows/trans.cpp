#include "trans.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGraphicsView>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTranslator>

namespace {

constexpr TDictRow kRows[] = {
    {"QEL-1.Connect", "QEL-1.Connect"},
    {"QEL_Connect", "QEL_Connect"},
    {"Открыть", "Open"},
    {"Сохранить", "Save"},
    {"Закрыть", "Close"},
    {"Чтение из прибора", "Read from device"},
    {"Редактирование материалов", "Edit materials"},
    {"Редактирование объектов", "Edit objects"},
    {"Синхронизация времени", "Clock synchronize"},
    {"Файл", "File"},
    {"Сохранить как...", "Save as…"},
    {"-", "-"},
    {"Выход", "Exit"},
    {"Прибор", "Device"},
    {"Параметры", "Paremeters"},
    {"Единицы измерения", "Units"},
    {"кПа", "kPa"},
    {"кгс/см²", "kgf/cm²"},
    {"Атм.", "Atm."},
    {"мм рт.ст.", "mmHg"},
    {"Язык(Language)", "Language(Язык)"},
    {"Русский", "Русский"},
    {"English", "English"},
    {"Автоустановка часов", "Automatic clock setting"},
    {"Внешний вид...", "Appearance"},
    {"Справка", "Help"},
    {"Вызов справки", "Help call"},
    {"О программе", "About"},
    {"Копировать как таблицу", "Copy as table"},
    {"Копировать как картинку", "Copy as image"},
    {"Копировать таблицу", "Copy table"},
    {"Копировать выделенное", "Copy selected"},
    {"Удалить результаты", "Delete results"},
    {"Материалы", "Materials"},
    {"Объекты", "Objects"},
    {"Записать в прибор", "Write to device"},
    {"Восстановить заводские", "Restore factory"},
    // The maker's contacts, as the about window shows them.
    {"+7 (000) 000-00-00\n+7 (000) 000-00-01", "+7 (000) 000-00-00\n+7 (000) 000-00-01"},
    {"info@example.com", "info@example.com"},
    {"Написать письмо", "Write e-mail"},
    {"service@example.com", "service@example.com"},
    {"support@example.com", "support@example.com"},
    {"тел./факс.:", "phone/fax:"},
    {"Общие вопросы:", "General questions:"},
    {"(многоканальный)", "(multi-line)"},
    {"Сервис:", "Service:"},
    {"Сайт:", "Website:"},
    {"Техподдержка:", "Technical Support:"},
    {"www.example.com", "www.example.com"},
    {"Открыть сайт компании Prandel в Интернете", "Open the Prandel website on the Internet"},
    {"Prandel, г. Москва", "Prandel, Moscow"},
    {"Версия:", "Version:"},
    {"OK", "OK"},
    {"Отчет по выделенному", "Selected report"},
    {"Печать...", "Print..."},
    {"Напечатать отчёт", "Print report"},
    {"Печатать комментарии", "Print comments"},
    {"Снимок экрана", "Screenshot"},
    {"Копировать в буфер обмена", "Copy to clipboard"},
    {"Остановить", "Pause"},
    {"Счётчик", "Counter"},
    {"Автоматически увеличивать счетчик в имени файла",
     "Automatically increment counter in file name"},
    // The main window's commands beyond the first design.
    {"Экспорт...", "Export..."},
    {"Последние файлы", "Recent files"},
    {"Заголовок отчета...", "Report header..."},
    {"Правка", "Edit"},
    {"Отменить", "Undo"},
    {"Повторить", "Redo"},
    {"Исходный масштаб", "Reset zoom"},
    {"Удалить в приборе...", "Delete in instrument..."},
    {"Убрать из списка", "Remove from list"},
    // The screen window's refresh (fired by its timer).
    {"Обновить", "Refresh"},
    // The catalogue editors' file commands, also the titles of their file dialogs.
    {"Сохранить в файл…", "Save to file…"},
    {"Загрузить из файла…", "Load from file…"},
    // The report preview.
    {"Параметры страницы...", "Page setup..."},
    {"Увеличить", "Zoom in"},
    {"Уменьшить", "Zoom out"},
    {"Страница целиком", "Whole page"},
    {"По ширине страницы", "Page width"},
    {"100 %", "100 %"},
    {"Первая страница", "First page"},
    {"Предыдущая страница", "Previous page"},
    {"Следующая страница", "Next page"},
    {"Последняя страница", "Last page"},
    {"Найти", "Find"},
    {"Найти далее", "Find next"},
    // The report header window.
    {"Заголовок отчета", "Report header"},
    {"Логотип:", "Logo:"},
    {"Выбрать...", "Choose..."},
    {"Убрать", "Remove"},
    {"Организация:", "Organisation:"},
    {"Адрес:", "Address:"},
    {"Лаборатория:", "Laboratory:"},
    {"Печатается вверху первой страницы каждого отчета.",
     "Printed at the top of the first page of every report."},
    // Titles of file dialogs not named above.
    {"Выбор логотипа", "Choose a logo"},
    // The appearance dialog.
    {"Стиль окон:", "Window style:"},
    // Figures, curves and series of the results.
    {"Вид", "View"},
    {"Статистика", "Statistics"},
    {"Копировать статистику", "Copy statistics"},
    {"Сравнить кривые", "Compare curves"},
    {"Режим сравнения", "Compare mode"},
    {"Серии (CSV)...", "Series (CSV)..."},
    {"Протокол испытаний...", "Test protocol..."},
    {"Серии (XLSX)...", "Series (XLSX)..."},
    {"Печатать статистику", "Print statistics"},
    // The table's order and its find bar.
    {"Порядок по умолчанию", "Default order"},
    {"Найти в таблице", "Find in table"},
    {"Найти:", "Find:"},
    {"Объект, материал, комментарий", "Object, material, comment"},
    // The results library.
    {"Библиотека", "Library"},
    {"Открыть библиотеку", "Open library"},
    {"Импорт файлов...", "Import files..."},
    {"Импорт папки...", "Import folder..."},
    {"Сохранить в библиотеку", "Save to library"},
    {"Пароль библиотеки", "Library password"},
    {"Библиотека...", "Library..."},
    {"Файл SQLite или адрес postgresql://user@host/db:",
     "SQLite file or postgresql://user@host/db address:"},
};

// The access keys of the captions that carry one, in both languages. Each row, without its
// '&', is a row of the dictionary; within one menu or window no letter is used twice.
constexpr TDictRow kMnemonicRows[] = {
    // The menu bar.
    {"&Файл", "&File"},
    {"&Правка", "&Edit"},
    {"П&рибор", "&Device"},
    {"Пар&аметры", "&Paremeters"},
    {"&Справка", "&Help"},
    // File.
    {"&Открыть", "&Open"},
    {"&Сохранить", "&Save"},
    {"Сохранить &как...", "Save &as…"},
    {"&Печать...", "&Print..."},
    {"&Экспорт...", "&Export..."},
    {"Последние &файлы", "&Recent files"},
    {"&Закрыть", "&Close"},
    {"В&ыход", "E&xit"},
    // Edit, and the table's menu.
    {"&Отменить", "&Undo"},
    {"&Повторить", "&Redo"},
    {"&Копировать выделенное", "&Copy selected"},
    {"&Удалить результаты", "&Delete results"},
    {"&Удалить в приборе...", "&Delete in instrument..."},
    {"Убрать из &списка", "Remove from &list"},
    {"Копировать &таблицу", "Copy &table"},
    {"&Отчет по выделенному", "Selected &report"},
    // Device.
    {"&Чтение из прибора", "&Read from device"},
    {"Редактирование &материалов", "Edit &materials"},
    {"Редактирование &объектов", "Edit &objects"},
    {"&Синхронизация времени", "&Clock synchronize"},
    {"С&нимок экрана", "&Screenshot"},
    // Parameters.
    {"&Единицы измерения", "&Units"},
    {"&кПа", "&kPa"},
    {"&Атм.", "&Atm."},
    {"к&гс/см²", "k&gf/cm²"},
    {"&мм рт.ст.", "&mmHg"},
    {"&Язык(Language)", "&Language(Язык)"},
    {"&Русский", "&Русский"},
    {"&English", "&English"},
    {"&Автоустановка часов", "Automatic &clock setting"},
    {"Печатать &комментарии", "&Print comments"},
    {"&Заголовок отчета...", "Report &header..."},
    {"&Внешний вид...", "Appea&rance"},
    // Help.
    {"&Вызов справки", "&Help call"},
    {"&О программе", "&About"},
    // The graph's menu.
    {"Копировать как &таблицу", "Copy as &table"},
    {"Копировать как &картинку", "Copy as &image"},
    {"&Исходный масштаб", "&Reset zoom"},
    // The screen window.
    {"&Счётчик", "&Counter"},
    // The report header window.
    {"&Выбрать...", "&Choose..."},
    {"&Убрать", "&Remove"},
    {"&Организация:", "&Organisation:"},
    {"&Адрес:", "A&ddress:"},
    {"&Лаборатория:", "&Laboratory:"},
    // The appearance dialog.
    {"&Стиль окон:", "&Window style:"},
    // View, and the figures and series in the other menus.
    {"&Вид", "&View"},
    {"&Статистика", "&Statistics"},
    {"Копировать стат&истику", "Copy stat&istics"},
    {"Сра&внить кривые", "Compare c&urves"},
    {"&Режим сравнения", "Compare &mode"},
    {"С&ерии (CSV)...", "Series (CS&V)..."},
    {"Про&токол испытаний...", "&Test protocol..."},
    {"Сер&ии (XLSX)...", "Series (X&LSX)..."},
    {"Печатать &статистику", "Print &statistics"},
    {"&Порядок по умолчанию", "Default &order"},
    {"&Найти в таблице", "&Find in table"},
    {"&Найти:", "F&ind:"},
    // The library's menu.
    {"&Библиотека", "&Library"},
    {"&Открыть библиотеку", "&Open library"},
    {"&Импорт файлов...", "&Import files..."},
    {"Импорт &папки...", "Import &folder..."},
    {"&Сохранить в библиотеку", "&Save to library"},
    {"&Библиотека...", "Li&brary..."},
};

constexpr const char* kComposed = "qelComposed";

// The first position of an access-key marker ('&' before anything but another '&'); -1
// for none. "&&" is a plain ampersand.
qsizetype mnemonicAt(const QString& text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        if (text[i + 1] != u'&')
            return i;
        ++i;
    }
    return -1;
}

// Plain text -> the same text with its access key, for both languages.
const QHash<QString, QString>& mnemonicForms()
{
    static const QHash<QString, QString> forms = [] {
        QHash<QString, QString> h;
        for (const TDictRow& row : kMnemonicRows)
            for (const char* text : {row.ru, row.en}) {
                const QString marked = QString::fromUtf8(text);
                h.insert(StripMnemonic(marked), marked);
            }
        return h;
    }();
    return forms;
}

// A caption with no row of its own gets its access key on its first letter, so that a
// caption that had one keeps one.
QString markFirstLetter(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i].isLetterOrNumber())
            return text.left(i) + u'&' + text.mid(i);
    return text;
}

// The tool tip that Qt derives from an action's text when none was set.
QString impliedToolTip(QString text)
{
    text.remove(QStringLiteral("..."));
    text.remove(u'&');
    return text.trimmed();
}

class TFormWalker
{
public:
    TFormWalker(QWidget* form, const QString& target, const TMissingText& missing)
        : fForm(form), fTarget(target), fMissing(missing)
    {}

    void run()
    {
        if (!fForm->property(kComposed).toBool()) {
            fForm->setWindowTitle(tr(fForm->windowTitle()));
            fForm->setToolTip(tr(fForm->toolTip()));
        }
        QGuiApplication::setApplicationDisplayName(tr(QGuiApplication::applicationDisplayName()));
        children(fForm);
    }

private:
    QString tr(const QString& text)
    {
        QString result;
        TranslateText(text, fTarget, result, fMissing);
        return result;
    }

    void children(QObject* parent)
    {
        // A copy: nothing here adds or removes children, but the list must stay as it was.
        const QObjectList list = parent->children();
        for (QObject* child : list)
            object(child);
    }

    void action(QAction* a)
    {
        if (!a || fDone.contains(a))
            return;
        fDone.insert(a);
        if (a->isSeparator() || a->property(kComposed).toBool())
            return;
        const QString text = a->text();
        const QString tip = a->toolTip();
        a->setText(tr(text));
        // A tool tip that followed the old text follows the new one by itself.
        const bool ownTip = text == a->text() ? tip != impliedToolTip(text) : tip == a->toolTip();
        if (ownTip)
            a->setToolTip(tr(tip));
        a->setStatusTip(tr(a->statusTip()));
    }

    void object(QObject* o)
    {
        auto* w = qobject_cast<QWidget*>(o);
        // Another window translates itself; a menu belongs to its window.
        if (w && w->isWindow() && !qobject_cast<QMenu*>(w))
            return;
        if (auto* a = qobject_cast<QAction*>(o)) {
            action(a);
            return;
        }
        const bool own = !o->property(kComposed).toBool();
        if (auto* m = qobject_cast<QMenu*>(o); m && own) {
            fDone.insert(m->menuAction()); // the title is the action's text
            m->setTitle(tr(m->title()));
            m->setToolTip(tr(m->toolTip()));
        }
        if (auto* tb = qobject_cast<QToolBar*>(o))
            fDone.insert(tb->toggleViewAction()); // the toolbar's own show/hide item
        if (auto* b = qobject_cast<QAbstractButton*>(o); b && own) {
            auto* tool = qobject_cast<QToolButton*>(b);
            if (tool && tool->defaultAction()) {
                action(tool->defaultAction());
            } else if (!qobject_cast<QRadioButton*>(b)) {
                b->setText(tr(b->text()));
                b->setToolTip(tr(b->toolTip()));
            }
        }
        if (auto* g = qobject_cast<QGroupBox*>(o); g && own) {
            g->setTitle(tr(g->title()));
            g->setToolTip(tr(g->toolTip()));
        }
        if (auto* l = qobject_cast<QLabel*>(o); l && own) {
            l->setText(tr(l->text()));
            l->setToolTip(tr(l->toolTip()));
        }
        if (auto* e = qobject_cast<QLineEdit*>(o); e && own) {
            e->setToolTip(tr(e->toolTip()));
            e->setPlaceholderText(tr(e->placeholderText())); // the edit's hint in the box
        }
        if ((qobject_cast<QPlainTextEdit*>(o) || qobject_cast<QTextEdit*>(o)) && own)
            w->setToolTip(tr(w->toolTip()));
        if (auto* t = qobject_cast<QTabWidget*>(o); t && own) {
            for (int i = 0; i < t->count(); ++i) {
                t->setTabText(i, tr(t->tabText(i)));
                t->setTabToolTip(i, tr(t->tabToolTip(i)));
            }
        }
        // Controls that are not translated keep their inner parts too; standard buttons
        // follow Qt's own translation.
        if (qobject_cast<QComboBox*>(o) || qobject_cast<QAbstractSpinBox*>(o) ||
            qobject_cast<QAbstractItemView*>(o) || qobject_cast<QGraphicsView*>(o) ||
            qobject_cast<QStatusBar*>(o) || qobject_cast<QDialogButtonBox*>(o) ||
            qobject_cast<QTabBar*>(o) || qobject_cast<QTabWidget*>(o))
            return;
        children(o);
    }

    QWidget* fForm;
    QString fTarget;
    const TMissingText& fMissing;
    QSet<const QObject*> fDone;
};

} // namespace

std::span<const TDictRow> Dictionary()
{
    return kRows;
}

QString LangTarget(TLang lang)
{
    return TBiText{"RU", "EN"}(lang);
}

std::span<const TDictRow> MnemonicRows()
{
    return kMnemonicRows;
}

QString StripMnemonic(const QString& text)
{
    if (!text.contains(u'&'))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i; // the marker goes; "&&" leaves one ampersand
        out += text[i];
    }
    return out;
}

QString WithMnemonic(const QString& text)
{
    if (mnemonicAt(text) >= 0)
        return text;
    return mnemonicForms().value(text, text);
}

bool TranslateText(const QString& Text, const QString& Target, QString& Result,
                   const TMissingText& missing)
{
    Result = Text;
    if (Text.isEmpty())
        return true;
    // The dictionary holds plain captions; the access key of the other language is put on
    // the translation.
    const bool marked = mnemonicAt(Text) >= 0;
    const QString plain = marked ? StripMnemonic(Text) : Text;
    const bool toRussian = Target == QLatin1String("RU");
    for (const TDictRow& row : kRows) {
        if (QString::fromUtf8(toRussian ? row.en : row.ru) == plain) {
            Result = QString::fromUtf8(toRussian ? row.ru : row.en);
            if (marked) {
                const QString withKey = WithMnemonic(Result);
                Result = withKey != Result ? withKey : markFirstLetter(Result);
            }
            return true;
        }
    }
    if (missing)
        missing(Text);
    return false;
}

void TranslateForm(QWidget* Form, const QString& Target, const TMissingText& missing)
{
    if (Form)
        TFormWalker(Form, Target, missing).run();
}

void PlaceMnemonics(QWidget* window)
{
    if (!window)
        return;
    const auto own = [](const QObject* o) { return !o->property(kComposed).toBool(); };
    for (QAction* a : window->findChildren<QAction*>())
        if (!a->isSeparator() && own(a)) {
            const QString tip = a->toolTip();
            a->setText(WithMnemonic(a->text()));
            a->setToolTip(tip); // the hint shows no marker
        }
    for (QMenu* m : window->findChildren<QMenu*>())
        if (own(m))
            m->setTitle(WithMnemonic(m->title()));
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        auto* tool = qobject_cast<QToolButton*>(b);
        if (own(b) && !(tool && tool->defaultAction()))
            b->setText(WithMnemonic(b->text()));
    }
    for (QGroupBox* g : window->findChildren<QGroupBox*>())
        if (own(g))
            g->setTitle(WithMnemonic(g->title()));
    // A label's key moves the focus to its buddy; without one it would show the marker.
    for (QLabel* l : window->findChildren<QLabel*>())
        if (own(l) && l->buddy())
            l->setText(WithMnemonic(l->text()));
}

void MarkComposed(QObject* object)
{
    object->setProperty(kComposed, true);
}

bool LoadQtTranslation(TLang lang)
{
    static QTranslator* installed = nullptr;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    if (lang != ruRU)
        return true;
    auto* t = new QTranslator;
    if (!t->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    installed = t;
    return true;
}
