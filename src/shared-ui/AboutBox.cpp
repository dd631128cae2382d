/*
 * Lays out and shows the modal About box, and opens the help file its Help button asks for.
 * ShowAbout constructs a TAboutForm, centres it and runs it; the constructor does all the work,
 * placing controls from top to bottom with a running y and taking the final window height from
 * where y ends. Sizes are written for 96 dpi and pass through ScaleForDpi or AboutLineAdvance, so
 * the layout follows the screen's dpi. The Credits table feeds both the text in the info box and
 * the row of links, so the two agree.
 */
#include "AboutBox.h"

#include "AudioEngine.h"
#include "HelpWindow.h"
#include "MessageBoxes.h"
#include "OpenDocument.h"
#include "UIFont.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTextEdit>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

struct TCredit {
    const char* Name;
    const char* Address;
    const char* Role;
};

// The libraries the programs are built on; each is a line of the credits and a link.
const TCredit Credits[] = {
    {"Qt", "https://www.qt.io/", "windows, controls and text"},
    {"FFmpeg", "https://ffmpeg.org/", "audio decoding"},
    {"SDL2", "https://www.libsdl.org/", "audio output"},
    {"libFLAC", "https://xiph.org/flac/", "the FLAC plug-in"},
};

const QString LogoResource = QStringLiteral(":/tremlow/AboutLogo.png");

// The label belongs to parent, which deletes it. The font starts from the parent's, so ApplyUIFont
// has to run on the form before the first call; only size and weight differ here. Text that does
// not fit width is cut, as no word wrap is set.
QLabel* AddLine(QWidget* parent, const QString& text, int points, bool bold, int x, int y,
                int width, int height) {
    auto* label = new QLabel(text, parent);
    QFont font = parent->font();
    font.setPointSize(points);
    font.setBold(bold);
    label->setFont(font);
    label->setGeometry(x, y, width, height);
    return label;
}

QString InfoText(TAudioEngine* engine, const QString& extraInfo) {
    QStringList lines{QStringLiteral("CREDITS")};
    for (const TCredit& c : Credits)
        lines << QStringLiteral("%1: %2 (%3)")
                     .arg(QString::fromLatin1(c.Name), QString::fromLatin1(c.Role),
                          QString::fromLatin1(c.Address));
    // An empty entry becomes a blank line once the list is joined.
    lines << QString();
    lines << QStringLiteral("Audio engine in use: ") +
                 (engine != nullptr ? engine->Description() : QStringLiteral("not started"));
    // extraInfo comes with CR LF, while the lines here are joined with LF alone. replace() changes
    // its string in place, hence the copy of the const argument.
    if (!extraInfo.isEmpty())
        lines << QString(extraInfo).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines << QString() << QStringLiteral("DISCLAIMER") << QString();
    return lines.join(u'\n');
}

} // namespace

// Rounds to the nearest pixel, halves away from zero: 18 at 120 dpi is 22.5 and gives 23.
int ScaleForDpi(int n, int dpi) {
    return static_cast<int>(std::lround(static_cast<double>(n) * dpi / 96.0));
}

// A point is 1/72 inch, so dpi * points / 72 is the font size in pixels; 1.45 of that, plus a gap
// of 4 scaled pixels, is the advance. At 96 dpi, 10 points give 4 + 19 = 23 and 18 points give 4 +
// 35 = 39.
int AboutLineAdvance(int dpi, int points) {
    return ScaleForDpi(4, dpi) + static_cast<int>(std::lround(dpi * points / 72.0 * 1.45));
}

// The controls are children of the form, or of its button row, and are deleted with it. The engine
// is read once, for the info text, and is not kept.
TAboutForm::TAboutForm(const QString& programName, const QString& version, const QString& tagline,
                       TAudioEngine* engine, const QString& extraInfo, const QString& helpFile)
    : QDialog(nullptr)
    , HelpFile(helpFile) {
    setObjectName(QStringLiteral("AboutForm"));
    ApplyUIFont(*this, 10);
    setWindowTitle(QStringLiteral("About ") + programName);
    const int dpi = logicalDpiY();
    auto S = [dpi](int n) {
        return ScaleForDpi(n, dpi);
    };
    const int width = S(620);
    // A provisional height; setFixedSize at the end replaces it.
    resize(width, S(600));

    // The logo, scaled down to fit its area, centred.
    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("Logo"));
    logo->setGeometry(S(20), S(18), S(240), S(134));
    logo->setAlignment(Qt::AlignCenter);
    logo->setAccessibleName(programName + QStringLiteral(" logo"));
    const QPixmap image(LogoResource);
    // Without the image the label stays empty and keeps its area, so nothing else moves.
    if (!image.isNull()) {
        const qreal ratio = devicePixelRatioF();
        // Scaled to device pixels and then marked with the ratio, so the logo is sharp on a
        // high-density screen yet keeps its logical size: at ratio 2 an area of 240 x 134 is
        // filled from up to 480 x 268 pixels.
        QPixmap scaled =
            image.scaled(logo->size() * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(ratio);
        logo->setPixmap(scaled);
    }

    // The title column right of the logo.
    const int x = S(280);
    const int columnWidth = width - x - S(20);
    int y = S(22);
    struct TTitleLine {
        QString Text;
        int Points;
        bool Bold;
    };
    const TTitleLine titles[] = {{programName, 18, true},
                                 {QStringLiteral("Version ") + version, 10, false},
                                 {tagline, 10, false}};
    for (const TTitleLine& t : titles) {
        const int advance = AboutLineAdvance(dpi, t.Points);
        AddLine(this, t.Text, t.Points, t.Bold, x, y, columnWidth, advance);
        y += advance;
    }
    y += S(6);
    AddLine(this, QStringLiteral("Built with Qt, FFmpeg, SDL2 and libFLAC"), 10, true, x, y,
            columnWidth, AboutLineAdvance(dpi, 10))
        ->setObjectName(QStringLiteral("CreditLine"));
    y += AboutLineAdvance(dpi, 10);
    // The info box starts below both the logo and the title column. At 96 dpi the titles end at
    // 136 and the logo with its gap at 166, so 166 counts; a larger title column would push the
    // box down instead.
    y = std::max(y, S(18) + S(134) + S(14));

    auto* info = new QTextEdit(this);
    info->setObjectName(QStringLiteral("InfoText"));
    info->setAccessibleName(QStringLiteral("Credits and program information"));
    info->setReadOnly(true);
    info->setLineWrapMode(QTextEdit::WidgetWidth);
    info->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    info->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    info->setGeometry(S(20), y, width - S(48), S(250));
    info->setAcceptRichText(false);
    info->setPlainText(InfoText(engine, extraInfo));
    info->moveCursor(QTextCursor::Start);
    y += S(250) + S(10);

    // The credits' links: blue, underlined, the address as hint; opened by the system.
    int linkX = S(20);
    for (const TCredit& c : Credits) {
        const QString name = QString::fromLatin1(c.Name);
        const QString address = QString::fromLatin1(c.Address);
        auto* link = new QLabel(this);
        link->setObjectName(name + QStringLiteral("Link"));
        link->setTextFormat(Qt::RichText);
        link->setText(QStringLiteral("<a href=\"%1\" style=\"color: rgb(11, 87, 208); "
                                     "text-decoration: underline;\">%2</a>")
                          .arg(address.toHtmlEscaped(), name.toHtmlEscaped()));
        link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        link->setCursor(Qt::PointingHandCursor);
        link->setToolTip(address);
        link->setAccessibleName(name + QStringLiteral(" web site"));
        link->setAccessibleDescription(address);
        // Sized before it is placed, because linkX advances by the label's real width.
        link->adjustSize();
        link->move(linkX, y);
        linkX += link->width() + S(16);
        // QLabel emits linkActivated only while it does not open external links itself, which is
        // its default, so openExternalLinks must stay off.
        connect(link, &QLabel::linkActivated, this,
                [](const QString& url) { OpenDocument(QUrl(url)); });
    }
    y += S(30);

    auto* buttons = new QWidget(this);
    buttons->setGeometry(0, y, width, S(50));
    auto* ok = new QPushButton(QStringLiteral("OK"), buttons);
    ok->setObjectName(QStringLiteral("OkButton"));
    // Coordinates are relative to the button row, not to the form. Help is placed from OK's x, so
    // OK needs its geometry first.
    ok->setGeometry(width - S(20) - S(96), S(8), S(96), S(30));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* help = new QPushButton(QStringLiteral("&Help"), buttons);
    help->setObjectName(QStringLiteral("HelpButton"));
    help->setGeometry(ok->x() - S(8) - S(96), S(8), S(96), S(30));
    // Keeps OK the default button even while Help has the focus; Enter then still closes the box.
    help->setAutoDefault(false);
    connect(help, &QPushButton::clicked, this, [this] { OpenHelpFile(HelpFile); });

    setFixedSize(width, y + buttons->height());
}

void ShowAbout(const QString& programName, const QString& version, const QString& tagline,
               TAudioEngine* engine, const QString& extraInfo, const QString& helpFile) {
    TAboutForm form(programName, version, tagline, engine, extraInfo, helpFile);
    // Comes after construction, when the form has its final size.
    CenterOnMainWindow(form);
    form.exec();
}

void OpenHelpFile(const QString& fileName) {
    const QString path = QCoreApplication::applicationDirPath() + QDir::separator() + fileName;
    QWidget* parent = QApplication::activeWindow();
    if (!QFileInfo(path).isFile()) {
        // Checked first, so a missing file gets its own message and the system is not asked to
        // open it.
        ShowMessage(parent,
                    QStringLiteral("The help file was not found:\r\n") + path +
                        QStringLiteral("\r\n\r\nIt should be in the same folder as the program."),
                    mtWarning);
        return;
    }
    // Where no browser can show it, the program's own help window does.
    OpenDocumentOrElse(QUrl::fromLocalFile(path), qApp, [path](const QString&) {
        // The fallback holds its own copy of path and looks up the active window anew, so it
        // relies on nothing from this call.
        if (QFileInfo(path).isReadable())
            ShowHelpWindow(path);
        else
            ShowMessage(QApplication::activeWindow(),
                        QStringLiteral("The help file could not be opened:\r\n") + path, mtWarning);
    });
}
