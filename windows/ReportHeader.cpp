/*
 * Edits the letterhead printed on reports: a picture logo and up to kMaxLines text lines.
 * letterheadOf turns the configuration's lines and stored PNG into a TLetterhead.
 * TReportHeaderForm holds its own copy of both: load brings them in from the configuration, and
 * only store writes them back. The logo lives as PNG bytes in fLogoPng, and showLogo redraws the
 * preview and the state of the remove button from them after every change.
 */
#include "ReportHeader.h"

#include "i18n/Messages.h"
#include "windows/Prompter.h"
#include "windows/trans.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Holds one caption per letterhead line; the array is sized by kMaxLines, so the loop in the
// constructor finds a caption for each line.
const char* const kLineCaptions[TLetterhead::kMaxLines] = {
    "Организация:", "Адрес:", "Лаборатория:"};

constexpr int kMaxLineLength = 120;
// The preview box size; the image is scaled to 4 pixels less each way so it sits inside the frame.
const QSize kLogoView(160, 60);

} // namespace

TLetterhead letterheadOf(const TGuiConfig& cfg)
{
    return TLetterhead{cfg.ReportHeaderLines, logoFromPng(cfg.ReportHeaderLogo)};
}

TReportHeaderForm::TReportHeaderForm(IPrompter* prompter, QWidget* parent)
    : QDialog(parent), fPrompter(prompter)
{
    setObjectName(QStringLiteral("TReportHeaderForm"));
    auto* grid = new QGridLayout;
    setWindowTitle(QStringLiteral("Заголовок отчета"));
    fLogoLabel = new QLabel(QStringLiteral("Логотип:"), this);
    fLogoView = new QLabel(this);
    fLogoView->setObjectName(QStringLiteral("LogoView"));
    MarkComposed(fLogoView); // the logo, or the text saying there is none
    fLogoView->setFixedSize(kLogoView);
    fLogoView->setFrameShape(QFrame::StyledPanel);
    fLogoView->setAlignment(Qt::AlignCenter);
    ButtonLogo = new QPushButton(QStringLiteral("Выбрать..."), this);
    ButtonLogo->setObjectName(QStringLiteral("ButtonLogo"));
    ButtonNoLogo = new QPushButton(QStringLiteral("Убрать"), this);
    ButtonNoLogo->setObjectName(QStringLiteral("ButtonNoLogo"));
    connect(ButtonLogo, &QPushButton::clicked, this, &TReportHeaderForm::ButtonLogoClick);
    connect(ButtonNoLogo, &QPushButton::clicked, this, &TReportHeaderForm::ButtonNoLogoClick);
    auto* logoButtons = new QVBoxLayout;
    logoButtons->addWidget(ButtonLogo);
    logoButtons->addWidget(ButtonNoLogo);
    logoButtons->addStretch();
    auto* logoRow = new QHBoxLayout;
    logoRow->addWidget(fLogoView);
    logoRow->addLayout(logoButtons);
    grid->addWidget(fLogoLabel, 0, 0, Qt::AlignTop);
    grid->addLayout(logoRow, 0, 1);
    for (int i = 0; i < TLetterhead::kMaxLines; ++i) {
        fLineLabels[i] = new QLabel(QString::fromUtf8(kLineCaptions[i]), this);
        fLines[i] = new QLineEdit(this);
        // The edits are named EditLine1 onward and each is capped at kMaxLineLength characters.
        fLines[i]->setObjectName(QStringLiteral("EditLine%1").arg(i + 1));
        fLines[i]->setMaxLength(kMaxLineLength);
        fLines[i]->setMinimumWidth(320);
        fLineLabels[i]->setBuddy(fLines[i]);
        grid->addWidget(fLineLabels[i], i + 1, 0);
        grid->addWidget(fLines[i], i + 1, 1);
    }
    fHint = new QLabel(QStringLiteral("Печатается вверху первой страницы каждого отчета."), this);
    fHint->setWordWrap(true);
    fButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(fButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(fButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(fHint);
    layout->addWidget(fButtons);
    PlaceMnemonics(this);
    // Called last, so that a new form shows the no-logo text and has its remove button disabled.
    showLogo();
}

void TReportHeaderForm::ApplyLanguage(TLang Value)
{
    // The form is translated only on an actual change. showLogo follows because the no-logo text
    // depends on CurLang.
    if (Value == CurLang)
        return;
    TranslateForm(this, LangTarget(Value), fPrompter);
    CurLang = Value;
    showLogo();
}

void TReportHeaderForm::load(const TGuiConfig& cfg)
{
    for (int i = 0; i < TLetterhead::kMaxLines; ++i)
        fLines[i]->setText(cfg.ReportHeaderLines.value(i));
    // Stored bytes are kept only if they decode to an image; otherwise the form starts with no
    // logo, and store would then write empty bytes.
    fLogoPng = logoFromPng(cfg.ReportHeaderLogo).isNull() ? QByteArray() : cfg.ReportHeaderLogo;
    showLogo();
}

void TReportHeaderForm::store(TGuiConfig& cfg) const
{
    cfg.ReportHeaderLines.clear();
    for (QLineEdit* e : fLines)
        cfg.ReportHeaderLines.append(e->text().trimmed());
    // Only trailing empty lines are dropped: "A", "", "" stores ["A"], while "A", "", "C" keeps
    // all three lines.
    while (!cfg.ReportHeaderLines.isEmpty() && cfg.ReportHeaderLines.last().isEmpty())
        cfg.ReportHeaderLines.removeLast();
    cfg.ReportHeaderLogo = fLogoPng;
}

void TReportHeaderForm::ButtonLogoClick()
{
    const QString file = fPrompter->pictureFileName(this);
    if (file.isEmpty())
        return;
    QImageReader reader(file);
    // The orientation stored in the picture is applied, so the logo appears upright.
    reader.setAutoTransform(true);
    const QImage img = reader.read();
    if (img.isNull()) {
        fPrompter->error(this, windowTitle(),
                         Msg(msgBadPicture, CurLang) + file + QStringLiteral(" (") +
                             reader.errorString() + QLatin1Char(')'));
        return;
    }
    // Any readable picture format is re-encoded as PNG through logoToPng before being kept.
    fLogoPng = logoToPng(img);
    showLogo();
}

void TReportHeaderForm::ButtonNoLogoClick()
{
    fLogoPng.clear();
    showLogo();
}

void TReportHeaderForm::showLogo()
{
    const QImage img = logoFromPng(fLogoPng);
    // Removing is offered only while there is a logo to remove.
    ButtonNoLogo->setEnabled(!img.isNull());
    if (img.isNull()) {
        // The pixmap is cleared first so the label shows the text instead.
        fLogoView->setPixmap({});
        fLogoView->setText(Msg(msgNoLogo, CurLang));
        return;
    }
    fLogoView->setPixmap(QPixmap::fromImage(
        img.scaled(kLogoView - QSize(4, 4), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}
