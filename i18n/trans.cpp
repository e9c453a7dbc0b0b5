/*
 * Translates interface text between Russian and English with a fixed table of text pairs.
 * TranslateText finds a text in one column of the table and returns its partner from the other.
 * TranslateForm walks a form's objects with TFormWalker, passing titles, texts, tool tips, status
 * tips and placeholders through TranslateText. Objects marked with MarkComposed keep their own
 * texts, and each action is handled once per walk. LoadQtTranslation separately swaps Qt's own
 * Russian translation in or out, so that Qt's standard texts follow the same language.
 */
#include "trans.h"

#include "Messages.h"
#include "app/Prompter.h"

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

// Each row pairs a Russian and an English text and is searched from the top, so the first match
// wins. Rows with the same text on both sides, such as "OK", translate to themselves and so do not
// raise the not-found message.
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
};

// MarkComposed sets this property. A marked form, menu or control keeps its own texts, but the
// walk still goes into its children. A marked action is skipped outright.
constexpr const char* kComposed = "qelComposed";

// The tool tip that Qt derives from an action's text when none was set.
QString impliedToolTip(QString text)
{
    // For example, "&Open..." becomes "Open". A tool tip equal to this was never set by hand.
    text.remove(QStringLiteral("..."));
    text.remove(u'&');
    return text.trimmed();
}

// Holds the form, target and prompter for one walk. fDone is the set of actions already handled or
// never to be touched; it lives only as long as one TranslateForm call.
class TFormWalker
{
public:
    TFormWalker(QWidget* form, const QString& target, IPrompter* prompter)
        : fForm(form), fTarget(target), fPrompter(prompter)
    {}

    void run()
    {
        // The form is reached here rather than through object(), which returns early for any
        // window.
        if (!fForm->property(kComposed).toBool()) {
            fForm->setWindowTitle(tr(fForm->windowTitle()));
            fForm->setToolTip(tr(fForm->toolTip()));
        }
        // The display name is shared by the whole application, so every form translated passes it
        // through tr again. A name with no row gives the prompter message on each call.
        QGuiApplication::setApplicationDisplayName(tr(QGuiApplication::applicationDisplayName()));
        children(fForm);
    }

private:
    // Returns the text unchanged when no row matches; the prompter's message is parented to the
    // form.
    QString tr(const QString& text)
    {
        QString result;
        TranslateText(text, fTarget, result, fPrompter, fForm);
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
        // An action can be reached both as a child and through a tool button or menu. Handling it
        // once matters because a second pass would look up the already translated text, find no
        // row and raise the message.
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
        // Menus are windows in Qt yet are walked, since their items belong to this form.
        auto* w = qobject_cast<QWidget*>(o);
        // Another window translates itself; a menu belongs to its window.
        if (w && w->isWindow() && !qobject_cast<QMenu*>(w))
            return;
        if (auto* a = qobject_cast<QAction*>(o)) {
            action(a);
            return;
        }
        // Marked objects skip the blocks below but still reach the children() call at the end.
        const bool own = !o->property(kComposed).toBool();
        if (auto* m = qobject_cast<QMenu*>(o); m && own) {
            fDone.insert(m->menuAction()); // the title is the action's text
            m->setTitle(tr(m->title()));
            m->setToolTip(tr(m->toolTip()));
        }
        if (auto* tb = qobject_cast<QToolBar*>(o))
            fDone.insert(tb->toggleViewAction()); // the toolbar's own show/hide item
        if (auto* b = qobject_cast<QAbstractButton*>(o); b && own) {
            // A tool button with a default action shows that action's text and tip, so only the
            // action is translated, once, through action().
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
        // w is the same object seen as a widget, so it is not null here.
        if ((qobject_cast<QPlainTextEdit*>(o) || qobject_cast<QTextEdit*>(o)) && own)
            w->setToolTip(tr(w->toolTip()));
        if (auto* t = qobject_cast<QTabWidget*>(o); t && own) {
            // Tab texts are translated here because the return below keeps the walk out of the tab
            // widget.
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
        // Reached by every object that is not a window, an action or one of the controls above,
        // composed or not.
        children(o);
    }

    QWidget* fForm;
    QString fTarget;
    IPrompter* fPrompter;
    QSet<const QObject*> fDone;
};

} // namespace

// The span covers the static table, so it stays valid for the whole run.
std::span<const TDictRow> Dictionary()
{
    return kRows;
}

QString LangTarget(TLang lang)
{
    // Every language other than enUS gives "RU".
    return lang == enUS ? QStringLiteral("EN") : QStringLiteral("RU");
}

bool TranslateText(const QString& Text, const QString& Target, QString& Result, IPrompter* prompter,
                   QWidget* parent)
{
    // Result starts as the text itself, so a failed lookup leaves it unchanged, and an empty text
    // succeeds without a lookup.
    Result = Text;
    if (Text.isEmpty())
        return true;
    // Any target other than "RU" looks the text up on the Russian side and returns the English
    // one. For example, "Файл" with "EN" gives "File".
    const bool toRussian = Target == QLatin1String("RU");
    for (const TDictRow& row : kRows) {
        if (QString::fromUtf8(toRussian ? row.en : row.ru) == Text) {
            Result = QString::fromUtf8(toRussian ? row.ru : row.en);
            return true;
        }
    }
    // Without a prompter a missing text fails silently; the message is always in Russian.
    if (prompter)
        prompter->message(parent, Msg(msgNoTranslate, ruRU) + u'\n' + Text);
    return false;
}

void TranslateForm(QWidget* Form, const QString& Target, IPrompter* prompter)
{
    if (Form)
        TFormWalker(Form, Target, prompter).run();
}

void MarkComposed(QObject* object)
{
    object->setProperty(kComposed, true);
}

// At most one translator is installed at a time. Each call first removes and deletes the previous
// one, so switching to English leaves none.
bool LoadQtTranslation(TLang lang)
{
    static QTranslator* installed = nullptr;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    // English needs no translator, so it succeeds with none installed.
    if (lang != ruRU)
        return true;
    auto* t = new QTranslator;
    // If the Russian Qt file cannot be loaded, the call returns false with no translator
    // installed, and Qt's texts stay untranslated.
    if (!t->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    installed = t;
    return true;
}
