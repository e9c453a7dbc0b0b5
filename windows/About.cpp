/*
 * Builds the about dialog: a program icon painted at run time, the product name, a version line,
 * phone numbers and four clickable addresses. The constructor asks the build helpers for three
 * layouts and puts them in one group box; every label comes from makeLabel, so each is plain text,
 * named and parented to Panel1. The addresses are ordinary labels styled as links, and the
 * dialog's event filter turns a left-button release on one of them into a mailto or web URL for
 * the replaceable opener. The version label stays empty until showEvent calls FormShow, and
 * ApplyLanguage rebuilds it only once it has been filled.
 */
#include "About.h"

#include "i18n/Messages.h"
#include "windows/Prompter.h"
#include "windows/trans.h"

#include <QDesktopServices>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#ifndef QEL_VERSION
// With no version given by the build, the empty string makes FileVersionText fall back to the
// no-version message.
#define QEL_VERSION ""
#endif
#ifndef QEL_BUILD_EPOCH
// A negative epoch means the build date is unknown: GetLinkDate returns an invalid date and
// VersionLine then shows the version alone.
#define QEL_BUILD_EPOCH -1
#endif

namespace {

// The tips of the links, which say where they go.
const char* const kWebHint = "Открыть сайт компании Prandel в Интернете";
const char* const kMailHint = "Написать письмо";

// A pressure gauge over a block of concrete.
QPixmap drawIcon(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x4e, 0x79));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
    p.setBrush(QColor(0xb8, 0xb8, 0xb0));
    p.drawRect(QRectF(10, 44, 44, 12));
    p.setBrush(QColor(0x8a, 0x8a, 0x82));
    for (const QPointF& c : {QPointF(18, 50), QPointF(31, 48), QPointF(45, 51)})
        p.drawEllipse(c, 2.2, 2.2);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(32, 28), 17, 17);
    p.setPen(QPen(QColor(0x1f, 0x4e, 0x79), 2.5, Qt::SolidLine, Qt::RoundCap));
    // Qt measures arc angles in sixteenths of a degree: the arc starts 30 degrees below three
    // o'clock and sweeps 240 degrees, leaving the dial open at the bottom.
    p.drawArc(QRectF(20, 16, 24, 24), -30 * 16, 240 * 16);
    p.setPen(QPen(QColor(0xd0, 0x30, 0x20), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(32, 28), QPointF(40, 20));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x4e, 0x79));
    p.drawEllipse(QPointF(32, 28), 3, 3);
    return pm;
}

// Makes a plain label look like a hyperlink, with the palette's Link colour as its text colour, an
// underline and a pointing cursor; the label itself does nothing on a click, which the dialog's
// event filter handles.
void setLinkStyle(QLabel* l)
{
    QFont f = l->font();
    f.setUnderline(true);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, pal.color(QPalette::Link));
    l->setPalette(pal);
    l->setCursor(Qt::PointingHandCursor);
}

} // namespace

// Each size is drawn separately, so the platform can pick the closest pixmap instead of scaling
// one.
QIcon ProgramIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(drawIcon(size));
    return icon;
}

QString FileVersionText(const QString& version)
{
    // The fallback message is always taken in Russian, whatever language the window is in.
    return version.isEmpty() ? Msg(msgNoVersion, ruRU) : version;
}

QString GetFileVersionText()
{
    return FileVersionText(QStringLiteral(QEL_VERSION));
}

QDate GetLinkDate()
{
    const qint64 epoch = QEL_BUILD_EPOCH;
    if (epoch < 0)
        return {};
    // Converted as UTC, so the date does not shift with the time zone of the machine that shows
    // it.
    return QDateTime::fromSecsSinceEpoch(epoch, Qt::UTC).date();
}

QString VersionLine(const QString& version, const QDate& date, TLang lang, const QLocale& locale)
{
    if (!date.isValid())
        return version;
    // The separator comes from `lang` and the date format from `locale`, so the two can differ
    // when the locale does not match the window's language.
    return version + Msg(msgVersionDateSep, lang) + locale.toString(date, QLocale::ShortFormat);
}

// The flags give a title bar and close box only, with no minimise or maximise buttons.
TAboutBox::TAboutBox(IPrompter* prompter, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      fPrompter(prompter), fOpenUrl([](const QUrl& url) { QDesktopServices::openUrl(url); })
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("О программе"));
    setModal(true);

    // Panel1 must exist before any build helper runs, because makeLabel parents each label to it.
    Panel1 = new QGroupBox(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    QLayout* head = buildHead();
    QLabel* maker = makeLabel("LabelMaker", "Prandel, г. Москва");
    QLayout* phoneRow = buildPhoneRow();
    QLayout* links = buildLinks();

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* panel = new QVBoxLayout(Panel1);
    panel->addLayout(head);
    panel->addSpacing(4);
    panel->addWidget(maker);
    panel->addSpacing(4);
    panel->addLayout(phoneRow);
    panel->addLayout(links);
    panel->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    // The panel gets stretch factor 1, so extra height from the fixed size set in exec goes to it
    // and not to the button row.
    layout->addWidget(Panel1, 1);
    layout->addLayout(buttons);
}

QLayout* TAboutBox::buildHead()
{
    // The label is wider than its 64-pixel pixmap and centres it, leaving a margin before the
    // text, and it spans both rows of the head grid.
    ProgramIconLabel = new QLabel(Panel1);
    ProgramIconLabel->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIconLabel->setPixmap(ProgramIcon().pixmap(QSize(64, 64)));
    ProgramIconLabel->setFixedSize(74, 64);
    ProgramIconLabel->setAlignment(Qt::AlignCenter);
    // It carries the web tooltip but is not one of the labels the event filter checks, so clicking
    // it opens nothing.
    ProgramIconLabel->setToolTip(QString::fromUtf8(kWebHint));
    QLabel* product = makeLabel("ProductName", "QEL-1.Connect");
    QFont bold = product->font();
    bold.setBold(true);
    product->setFont(bold);
    QLabel* label1 = makeLabel("Label1", "Версия:");
    Version = makeLabel("Version", "");
    MarkComposed(Version); // built when shown, in the window's language

    auto* head = new QGridLayout;
    head->setHorizontalSpacing(12);
    head->addWidget(ProgramIconLabel, 0, 0, 2, 1);
    head->addWidget(product, 0, 1, 1, 2);
    head->addWidget(label1, 1, 1);
    head->addWidget(Version, 1, 2);
    // Only the version column stretches, so a long version line widens its own cell and leaves the
    // icon and captions in place.
    head->setColumnStretch(2, 1);
    return head;
}

QLayout* TAboutBox::buildPhoneRow()
{
    QLabel* fax = makeLabel("LabelFax", "тел./факс.:");
    QLabel* phones = makeLabel("Comments", "+7 (000) 000-00-00\n+7 (000) 000-00-01");
    phones->setWordWrap(true);
    QLabel* multi = makeLabel("LabelMulti", "(многоканальный)");
    QLabel* multi2 = makeLabel("LabelMulti2", "(многоканальный)");

    // Zero spacing keeps the two captions one text line apart, level with the two lines of the
    // phone label.
    auto* multiColumn = new QVBoxLayout;
    multiColumn->setSpacing(0);
    multiColumn->addWidget(multi);
    multiColumn->addWidget(multi2);
    auto* phoneRow = new QHBoxLayout;
    phoneRow->addWidget(fax, 0, Qt::AlignTop);
    phoneRow->addWidget(phones, 0, Qt::AlignTop);
    phoneRow->addLayout(multiColumn);
    phoneRow->addStretch(1);
    return phoneRow;
}

QLayout* TAboutBox::buildLinks()
{
    QLabel* site = makeLabel("LabelSite", "Сайт:");
    LabelWWW = makeLink("LabelWWW", "www.example.com", kWebHint);
    QLabel* info = makeLabel("LabelInfo", "Общие вопросы:");
    LabelEMail = makeLink("LabelEMail", "info@example.com", kMailHint);
    QLabel* tech = makeLabel("LabelTech", "Техподдержка:");
    LabelEMailTech = makeLink("LabelEMailTech", "support@example.com", kMailHint);
    QLabel* service = makeLabel("LabelService", "Сервис:");
    LabelEMailService = makeLink("LabelEMailService", "service@example.com", kMailHint);

    auto* links = new QGridLayout;
    // The 48-pixel left margin indents the whole address block.
    links->setContentsMargins(48, 8, 0, 0);
    links->setVerticalSpacing(2);
    links->setHorizontalSpacing(12);
    const std::pair<QLabel*, QLabel*> rows[] = {
        {site, LabelWWW}, {info, LabelEMail}, {tech, LabelEMailTech}, {service, LabelEMailService}};
    // The count 4 must match `rows`; a new link also has to be added to the list checked in
    // eventFilter.
    for (int r = 0; r < 4; ++r) {
        links->addWidget(rows[r].first, r, 0);
        links->addWidget(rows[r].second, r, 1);
    }
    links->setColumnStretch(1, 1);
    return links;
}

QLabel* TAboutBox::makeLabel(const char* name, const char* text)
{
    // Plain text format keeps characters such as '<' in an address from being read as rich text.
    auto* l = new QLabel(QString::fromUtf8(text), Panel1);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    return l;
}

QLabel* TAboutBox::makeLink(const char* name, const char* text, const char* hint)
{
    QLabel* l = makeLabel(name, text);
    l->setToolTip(QString::fromUtf8(hint));
    setLinkStyle(l);
    // Without the dialog as filter, clicks on this label would reach nothing.
    l->installEventFilter(this);
    return l;
}

QLabel* TAboutBox::label(const char* name) const
{
    // Searches all descendants by object name and returns the first match, or nullptr when no
    // label has that name.
    return findChild<QLabel*>(QString::fromLatin1(name));
}

void TAboutBox::ApplyLanguage(TLang Value)
{
    // Asking for the current language again does nothing, so the form is not translated twice.
    if (Value == CurLang)
        return;
    TranslateForm(this, LangTarget(Value), fPrompter);
    CurLang = Value;
    // The version line is no dictionary text: it is built again in the new language.
    if (!Version->text().isEmpty())
        FormShow();
}

int TAboutBox::exec()
{
    // Fixed, and never smaller than the texts in the platform's font.
    setFixedSize(sizeHint().expandedTo(QSize(314, 274)));
    // Centred on the owner's frame; with no owner the platform chooses the position.
    if (QWidget* owner = parentWidget())
        move(owner->frameGeometry().center() - rect().center());
    return QDialog::exec();
}

void TAboutBox::showEvent(QShowEvent* event)
{
    // FormShow runs before the base class handles the event, so the version text is in place
    // before the first paint.
    FormShow();
    QDialog::showEvent(event);
}

void TAboutBox::FormShow()
{
    // VersionLine gets its default locale here, so the date format follows the system locale while
    // the separator follows CurLang.
    Version->setText(VersionLine(GetFileVersionText(), GetLinkDate(), TLang(CurLang)));
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event)
{
    // Only a left-button release on a link is handled and consumed; everything else, presses
    // included, goes on to the base filter.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == LabelWWW) {
            LabelWWWClick(LabelWWW);
            return true;
        }
        for (QLabel* mail : {LabelEMail, LabelEMailTech, LabelEMailService})
            if (watched == mail) {
                LabelEMailClick(mail);
                return true;
            }
    }
    return QDialog::eventFilter(watched, event);
}

// The URL is mailto:, then the label's shown text as the address, then a Subject of the
// application's display name.
void TAboutBox::LabelEMailClick(QLabel* Sender)
{
    // What the desktop cannot open is not reported: the address stays on the screen.
    fOpenUrl(QUrl(QStringLiteral("mailto:") + Sender->text() + QStringLiteral("?Subject=") +
                  QGuiApplication::applicationDisplayName()));
}

void TAboutBox::LabelWWWClick(QLabel* Sender)
{
    // fromUserInput turns a bare host name with no scheme into an http URL.
    fOpenUrl(QUrl::fromUserInput(Sender->text()));
}
