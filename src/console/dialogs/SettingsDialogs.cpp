// The console's settings dialogs: the shared fixed-width form of stacked sections, the
// Preferences dialog and the AutoRecover settings dialog.
#include "SettingsDialogs.h"

#include "RemoteAuth.h"

#include "AudioEngine.h"
#include "KeyboardFocus.h"
#include "MessageBoxes.h"
#include "TextFile.h"
#include "TremlowSettings.h"
#include "UIFont.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

namespace {

// A spin box offers the range of its option in the settings table.
void SetRangeOf(QSpinBox* box, int32_t TTremlowSettings::*field) {
    // The pointer to member picks the option, so a caller names the same field that LoadFrom and
    // StoreTo use, and the limits stay in one place. It has to run before LoadFrom: a new QSpinBox
    // runs from 0 to 99 and setValue clamps to the range, so a negative level such as -23 would
    // turn into 0.
    const TSettingRange range = SettingRange(field);
    box->setRange(range.Minimum, range.Maximum);
}

// A size of the design in 96-dpi pixels. Qt's logical pixels are exactly that and are
// scaled to the screen by Qt, so the value is used as it is.
constexpr int32_t S(int32_t n) {
    return n;
}

constexpr int32_t MaxDescriptionLength = 40;

// The stream's formats as the settings file names them.

#ifdef Q_OS_WIN
const char* const EditorProgramName = "RotaplayEditor.exe";
// The filters follow Qt's form, a caption with its patterns in brackets and ";;" between entries.
// Browse passes this one to the file dialog for bkProgram rows.
const char* const ProgramFilter = "Programs (*.exe);;All files (*.*)";
#else
const char* const EditorProgramName = "RotaplayEditor";
const char* const ProgramFilter = "Programs (*);;All files (*)";
#endif

// Both separators count on every platform, so a path with backslashes is split the same way on a
// system whose own separator is the slash.
bool IsPathSeparator(QChar c) {
    return c == u'/' || c == u'\\';
}

// The colon after a drive letter ends a path's folder part on Windows only.
bool IsDriveColon(QChar c) {
#ifdef Q_OS_WIN
    return c == u':';
#else
    Q_UNUSED(c);
    return false;
#endif
}

void SetEnabled(std::initializer_list<QWidget*> widgets, bool enabled) {
    for (QWidget* w : widgets)
        w->setEnabled(enabled);
}

// A row caption as a name: "Log folder:" names "Log folder".
QString CaptionName(const QString& caption) {
    // Captions carry "&" for their Alt key, which must not be spoken or shown in a title: "Ai&r
    // output:" gives "Air output". Every "&" goes, but only one colon, and only at the end. The
    // trim comes last so that a blank before the colon goes too.
    QString name = caption;
    name.remove(u'&');
    if (name.endsWith(u':'))
        name.chop(1);
    return name.trimmed();
}

// A screen reader names a combo box by its label alone when it gets the keyboard, and says
// no value: so the label names the current item too ("Air output: System default").
void LabelWithValue(QLabel* label, QComboBox* box) {
    // The plain caption is taken once and captured by value. Each change of the box then builds
    // the name afresh from it, so values never pile up behind one another. The visible text of the
    // label stays as it is.
    const QString caption = CaptionName(label->text());
    const auto show = [label, caption](const QString& value) {
        label->setAccessibleName(value.isEmpty() ? caption
                                                 : caption + QStringLiteral(": ") + value);
    };
    // The signal reports changes only, so the first name is set by hand. Rows call this while
    // their box is still empty, which gives the bare caption; filling the box later brings the
    // value in through the connection.
    show(box->currentText());
    QObject::connect(box, &QComboBox::currentTextChanged, label, show);
}

// A screen reader says a control's first label and then its name, both, when they differ:
// the label that names the control carries the control's whole name (with its unit).
void NameWithLabel(QWidget* control, QLabel* label, const QString& name) {
    control->setAccessibleName(name);
    label->setAccessibleName(name);
}

// An empty folder stays empty. With a separator added it would name the root instead of meaning
// "not set".
QString WithTrailingSeparator(QString folder) {
    if (!folder.isEmpty() && !IsPathSeparator(folder.back()))
        folder += QDir::separator();
    return folder;
}

// The part after the last separator: "/srv/auto.lyt" gives "auto.lyt". A path without a separator
// comes back whole, and one that ends in a separator gives an empty name.
QString NamePartOf(const QString& path) {
    qsizetype i = path.size();
    while (i > 0 && !IsPathSeparator(path[i - 1]))
        --i;
    return path.mid(i);
}

} // namespace

// Searches backwards for the last separator, or on Windows a drive's colon, and returns what
// stands before the file name. A bare name or an empty path gives an empty string, which callers
// read as "no folder given" and not as a folder that is missing.
QString FolderPartOf(const QString& path) {
    qsizetype pos = path.size() - 1;
    while (pos >= 0 && !IsPathSeparator(path[pos]) && !IsDriveColon(path[pos]))
        --pos;
    if (pos < 0)
        return QString();
    qsizetype keep = pos + 1;
    // The separator is dropped from an ordinary folder but kept where it is part of the meaning.
    // "/srv/logs/a.txt" stops at position 9 and gives "/srv/logs"; "/a.txt" stops at 0 and keeps
    // "/"; on Windows "C:\a.txt" keeps "C:\", since "C:" alone would mean the drive's current
    // folder.
    if (pos > 0 && IsPathSeparator(path[pos]) && !IsPathSeparator(path[pos - 1]) &&
        !IsDriveColon(path[pos - 1]))
        keep = pos;
    return path.left(keep);
}

void CentreOnMainForm(QWidget* window, bool keepInWorkArea) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect workArea = screen != nullptr ? screen->availableGeometry() : QRect();
    const QWidget* mainForm = ApplicationMainWindow();
    // The window is centred on the main form's frame. Without a main form, or when the window is
    // the main form itself, the work area of the primary screen takes its place.
    const QRect around =
        mainForm != nullptr && mainForm != window ? mainForm->frameGeometry() : workArea;
    const QSize size = window->frameGeometry().size();
    // Half the difference in size goes on each side: a window 620 wide over a form 1000 wide at
    // 100 lands at 100 + 190 = 290. For a window larger than the form the difference is negative,
    // and it overhangs evenly.
    int left = around.left() + (around.width() - size.width()) / 2;
    int top = around.top() + (around.height() - size.height()) / 2;
    // The bottom and right edges are corrected before the top and left ones, so a window larger
    // than the work area ends up with its title bar and left edge in view. QRect's bottom() is the
    // last row inside, hence the + 1: in a work area of rows 0 to 1079, a window 300 high at 900
    // moves up to 780.
    if (keepInWorkArea && workArea.isValid()) {
        if (top + size.height() > workArea.bottom() + 1)
            top = workArea.bottom() + 1 - size.height();
        if (top < workArea.top())
            top = workArea.top();
        if (left + size.width() > workArea.right() + 1)
            left = workArea.right() + 1 - size.width();
        if (left < workArea.left())
            left = workArea.left();
    }
    // The frame goes to (left, top); setGeometry places the client area inside it.
    const QPoint frameOffset = window->geometry().topLeft() - window->frameGeometry().topLeft();
    window->setGeometry(QRect(QPoint(left, top) + frameOffset, window->size()));
}

// The client area of a section: rows are placed on it at fixed positions, and it is as
// high as its lowest control plus the inner bottom spacing.
class TSettingsForm::TSection : public QWidget {
public:
    // designWidth: the width the rows are placed for.
    TSection(QWidget* parent, int32_t designWidth)
        : QWidget(parent)
        , mDesignWidth(designWidth) {
        // The fixed vertical policy holds the section at the height sizeHint works out, so spare
        // height in the dialog does not open gaps under the rows. The width is left to the layout.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // Keeps the widget as far from the right edge as it is now from the design's: moved
    // along with the edge, or stretched to it.
    void AnchorRight(QWidget* widget, bool stretch) {
        // QRect's right() is the last column inside the widget, so the extra 1 makes the gap a
        // true distance. In a design 592 wide, a button at 498 with width 84 has right() 581, and
        // the gap is 592 - 581 - 1 = 10. The widget must therefore have its final design geometry
        // before it is anchored.
        mAnchored.push_back({widget, stretch, mDesignWidth - widget->geometry().right() - 1});
        Follow(mAnchored.back());
    }

    // The rows stand at fixed positions with no layout to measure them, so the height is read from
    // the children. A row at 6 that is 28 high ends at 34 and makes the section 38 high. The width
    // of 0 leaves the width to the surrounding layout.
    QSize sizeHint() const override {
        int32_t bottom = 0;
        for (const QObject* o : children()) {
            const auto* w = qobject_cast<const QWidget*>(o);
            // isVisible would be false for every child until the dialog is on screen, and the
            // height is needed before that. isVisibleTo asks whether the child would show along
            // with the section, so a row hidden on purpose takes no room.
            if (w != nullptr && w->isVisibleTo(this))
                bottom = std::max(bottom, w->geometry().bottom() + 1);
        }
        return {0, bottom + S(4)};
    }
    // With the minimum equal to the hint, a layout short of height cannot squeeze the section and
    // cut off its lowest rows.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // The anchors are applied again on every change of width. This matters when a page's
        // scroll bar takes some of the width: edits shrink and buttons move in with the edge.
        for (const TAnchor& anchor : mAnchored)
            Follow(anchor);
    }

private:
    // Gap is the distance in pixels kept between the widget's right edge and the section's. The
    // widgets are children of the section, which owns them through Qt; the anchor only points to
    // them.
    struct TAnchor {
        QWidget* Widget;
        bool Stretch;
        int32_t Gap;
    };
    void Follow(const TAnchor& anchor) const {
        // Before the section has its width, the design's stands in for it.
        const int32_t right = (testAttribute(Qt::WA_Resized) ? width() : mDesignWidth) - anchor.Gap;
        QWidget* w = anchor.Widget;
        // A stretched widget keeps its left edge and changes its width, never below 0; any other
        // keeps its width and moves. Height and vertical position are untouched, so sizeHint does
        // not depend on the width.
        if (anchor.Stretch)
            w->resize(std::max(0, right - w->x()), w->height());
        else
            w->move(right - w->width(), w->y());
    }

    const int32_t mDesignWidth;
    std::vector<TAnchor> mAnchored;
};

namespace {

// A page of the dialog: its sections in a scroll area that asks for their whole height,
// so a screen too short for the page can still scroll to every row.
class TPageArea : public QScrollArea {
public:
    explicit TPageArea(QWidget* parent)
        : QScrollArea(parent) {
        // The page takes the width of the viewport because the widget is resizable, which is what
        // makes the sections' anchors follow. The horizontal bar can be off for the same reason:
        // there is nothing to scroll sideways.
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    // QScrollArea caps its own hint at a number of text lines, which would open the dialog with a
    // scroll bar even on a tall screen. The page's full hint goes up to showEvent instead, and the
    // limit is set there, by the screen.
    QSize sizeHint() const override {
        return widget() != nullptr ? widget()->sizeHint() : QScrollArea::sizeHint();
    }
};

} // namespace

TSettingsForm::TSettingsForm(QWidget* owner)
    : QDialog(owner) {}

// Derived constructors call this first: the width and the layout made here are used by AddPage,
// AddSection, AddPathRow and AddButtons. It is kept out of the base constructor because each
// dialog passes its own caption and width.
void TSettingsForm::CreateDialog(const QString& caption, int32_t width) {
    ApplyUIFont(*this, 10);
    setWindowTitle(caption);
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    mWidth = S(width);
    setFixedWidth(mWidth);
    NextTop = 0;
    mLayout = new QVBoxLayout(this);
    // These side margins of 10 are the S(20) that the rows and sections take off the dialog's
    // width; a change here has to be made there as well.
    mLayout->setContentsMargins(S(10), 0, S(10), 0);
    mLayout->setSpacing(0);
    // Sections go straight into the dialog until AddPage points this at a page. A dialog that
    // never calls AddPage thus gets a plain stack without tabs.
    mSectionLayout = mLayout;
}

// Opens a new page and makes it the target of the AddSection calls that follow, so the order of
// the calls decides what lands where. The tab widget is made by the first call.
void TSettingsForm::AddPage(const QString& caption) {
    if (Pages == nullptr) {
        Pages = new QTabWidget(this);
        mLayout->addSpacing(S(8));
        mLayout->addWidget(Pages);
        // Ctrl+Tab changes the page with the keyboard staying on the tabs or in a control:
        // the page's name is said.
        connect(Pages, &QTabWidget::currentChanged, this, [this](int index) {
            // Adding the first tab changes the current page while the constructor still runs; the
            // check for visibility keeps that from being announced. The index is -1 when no page
            // is current.
            if (isVisible() && index >= 0)
                Announce(this, CaptionName(Pages->tabText(index)) + QStringLiteral(" page"),
                         QStringLiteral("page"));
        });
    }
    auto* area = new TPageArea(Pages);
    auto* page = new QWidget(area);
    mSectionLayout = new QVBoxLayout(page);
    mSectionLayout->setContentsMargins(S(6), 0, S(6), S(8));
    mSectionLayout->setSpacing(0);
    mPageLayouts.push_back(mSectionLayout);
    // The page has its layout before it is handed to the scroll area, as QScrollArea needs in
    // order to show and size it properly.
    area->setWidget(page);
    Pages->addTab(area, caption);
}

// Returns the inner area that takes the rows, not the group box around it. The box stays reachable
// as the section's parent widget, which AddNote uses. The caller keeps its own y for the section
// and starts it near the top.
TSettingsForm::TSection* TSettingsForm::AddSection(const QString& caption) {
    // Sections are docked in the order of their keys, which only grow: each goes last.
    NextTop += 1000;
    auto* box = new QGroupBox(caption, this);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    // The design's section: the window less S(10) each side and the box's frame, S(8).
    auto* section = new TSection(box, mWidth - S(20) - S(8));
    boxLayout->addWidget(section);
    mSectionLayout->addSpacing(S(8));
    // Adding the box to the layout also gives it the layout's widget as its parent, so on a tabbed
    // dialog it moves from the dialog into the page.
    mSectionLayout->addWidget(box);
    return section;
}

// y is the section's row cursor: it is used as the top of this row and moved on to the next.
// Starting at 6, five check boxes leave it at 146. The order of the calls is thus the order on
// screen, and a row left out closes up by itself.
QCheckBox* TSettingsForm::AddCheckBox(TSection* section, const QString& caption, int32_t& y) {
    auto* box = new QCheckBox(caption, section);
    box->move(S(10), y);
    // There is no layout in a section to give the box its size, so it is fitted to its caption
    // here. The section's height is later read from this geometry.
    box->adjustSize();
    y += S(28);
    return box;
}

// The label sits 4 lower than the row's top so that its text lines up with a control 28 high. y is
// passed by value: a label shares its row with a control, and the caller moves on after placing
// both.
QLabel* TSettingsForm::AddLabel(TSection* section, const QString& caption, int32_t x, int32_t y) {
    auto* label = new QLabel(caption, section);
    label->move(x, y + S(4));
    label->adjustSize();
    return label;
}

QLabel* TSettingsForm::AddNote(TSection* section, const QString& caption, int32_t& y) {
    auto* note = new QLabel(caption, section);
    // The note gets the colour of disabled text but stays enabled, so it looks secondary and can
    // still be read out.
    QPalette palette = note->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Disabled, QPalette::WindowText));
    note->setPalette(palette);
    note->move(S(10), y);
    note->adjustSize();
    // A label of nothing is read out whenever the dialog opens; this one is of its section.
    note->setBuddy(section->parentWidget());
    y += S(24);
    return note;
}

QLineEdit* TSettingsForm::AddPathRow(TSection* section, const QString& caption, int32_t& y,
                                     TBrowseKind kind) {
    // PathEdits, PathKinds and BrowseButtons run in parallel, and this row's index leads to its
    // entry in each of them. All three must grow together, once per row; otherwise a Browse button
    // would fill in the wrong edit.
    const auto index = static_cast<int32_t>(PathEdits.size());
    const QString name = CaptionName(caption);
    QLabel* label = AddLabel(section, caption, S(10), y);
    // Worked back from the right edge: at a dialog width of 620 the button starts at 620 - 20 - 8
    // - 10 - 84 = 498, and the edit runs from 130 with a width of 362, ending 6 short of it.
    const int32_t buttonLeft = mWidth - S(20) - S(8) - S(10) - S(84);
    // The edit is made before its button so that Tab goes from the edit to Browse.
    auto* edit = new QLineEdit(section);
    edit->setGeometry(S(130), y, buttonLeft - S(6) - S(130), S(28));
    edit->setAccessibleName(name);
    label->setBuddy(edit);
    auto* button = new QPushButton(QStringLiteral("Browse..."), section);
    button->setGeometry(buttonLeft, y, S(84), S(28));
    button->setAccessibleName(QStringLiteral("Browse for ") + name);
    connect(button, &QPushButton::clicked, this, [this, index] { Browse(index); });
    // Both are anchored after their geometry is set, as AnchorRight measures the gap at that
    // moment. The edit takes up any change in width, and the button keeps its size.
    section->AnchorRight(edit, true);
    section->AnchorRight(button, false);
    PathEdits.push_back(edit);
    PathKinds.push_back(kind);
    BrowseButtons.push_back(button);
    y += S(36);
    return edit;
}

// Comes after all pages and sections. It closes the pages with a stretch and then adds the panel
// to the dialog's own layout, so the buttons stay in view below the tabs whichever page is open
// and however far it is scrolled.
void TSettingsForm::AddButtons() {
    // A shorter page keeps its sections at the top.
    for (QVBoxLayout* page : mPageLayouts)
        page->addStretch();
    mSectionLayout = mLayout;
    NextTop += 1000;
    ButtonPanel = new QWidget(this);
    ButtonPanel->setFixedHeight(S(52));
    auto* row = new QHBoxLayout(ButtonPanel);
    row->setContentsMargins(0, S(10), 0, S(10));
    row->setSpacing(S(8));
    row->addStretch();
    OKButton = new QPushButton(QStringLiteral("OK"), ButtonPanel);
    OKButton->setFixedWidth(S(96));
    OKButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), ButtonPanel);
    CancelButton->setFixedWidth(S(96));
    row->addWidget(OKButton);
    row->addWidget(CancelButton);
    // Both buttons end in done(), by way of accept and reject. The check before closing hangs on
    // the result passed there and not on the button.
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    mLayout->addWidget(ButtonPanel);
}

// True lets the dialog close. An empty setting passes, since it stands for the default, and a file
// that is missing passes if the operator says so. The trimmed text is put back into the edit
// first, so what was checked is what the operator sees and what is stored.
bool TSettingsForm::CheckFileSetting(QLineEdit* edit, const QString& what) {
    const QString text = TrimText(edit->text());
    edit->setText(text);
    if (text.isEmpty() || QFileInfo(text).isFile())
        return true;
    if (AskYesNo(this,
                 what + QStringLiteral(" was not found:\r\n") + text +
                     QStringLiteral("\r\n\r\nKeep this setting anyway?"),
                 mtWarning))
        return true;
    edit->setFocus();
    return false;
}

void TSettingsForm::done(int result) {
    // Returning without calling the base leaves the dialog open and exec() running. Only an
    // accepted close is checked, so Cancel and Escape get out even when the values would not pass.
    if (result == QDialog::Accepted && !CloseCheck())
        return;
    QDialog::done(result);
}

void TSettingsForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Not resizable: exactly as high as the sections and the button panel, or as the
    // screen, whose pages then scroll.
    int32_t height = sizeHint().height();
    // The limit applies to the client area, so the height of the frame is taken off the work area:
    // with 728 available and a frame of 30, a dialog that asks for 900 gets 698. Without a screen
    // the hint is used as it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        height = std::min(height, screen->availableGeometry().height() -
                                      (frameGeometry().height() - geometry().height()));
    setFixedHeight(height);
    // Placing is queued rather than done here because it needs the window's frame and final
    // height. It runs from the event loop once this show event has been dealt with.
    QMetaObject::invokeMethod(this, &TSettingsForm::PlaceOnScreen, Qt::QueuedConnection);
}

void TSettingsForm::PlaceOnScreen() {
    CentreOnMainForm(this, true);
}

// The kind chosen in AddPathRow decides which dialog opens. Each starts from what the edit holds,
// and a cancelled one returns nothing and leaves the edit alone. Paths are written back with the
// platform's own separators.
void TSettingsForm::Browse(int32_t index) {
    QLineEdit* edit = PathEdits[index];
    const QString title = CaptionName(BrowseButtons[index]->accessibleName());
    const QString text = edit->text();
    switch (PathKinds[index]) {
    // The folder dialog returns a path without a closing separator and the setting is shown with
    // one: "/srv/logs" is entered as "/srv/logs/".
    case bkFolder: {
        const TDialogFocusReturn focusReturn(this);
        const QString chosen = QFileDialog::getExistingDirectory(this, title, text);
        if (!chosen.isEmpty())
            edit->setText(WithTrailingSeparator(QDir::toNativeSeparators(chosen)));
        break;
    }
    case bkProgram: {
        const QString start = text.isEmpty() ? QString() : FolderPartOf(text);
        const TDialogFocusReturn focusReturn(this);
        const QString chosen =
            QFileDialog::getOpenFileName(this, title, start, QString::fromUtf8(ProgramFilter));
        if (!chosen.isEmpty())
            edit->setText(QDir::toNativeSeparators(chosen));
        break;
    }
    case bkPlaylistFile: {
        const QString start = text.isEmpty() ? QString() : FolderPartOf(text);
        const TDialogFocusReturn focusReturn(this);
        const QString chosen = QFileDialog::getOpenFileName(
            this, title, start, QStringLiteral("Rotaplay playlists (*.rpl);;All files (*)"));
        if (!chosen.isEmpty())
            edit->setText(QDir::toNativeSeparators(chosen));
        break;
    }
    // The layout file is one to be written and may not exist yet, so this is a save dialog. It is
    // built as an object because the default suffix cannot be given to Qt's static functions:
    // typing "auto" yields "auto.lyt". Choosing a file that exists asks nothing, as nothing is
    // written at this point.
    case bkLayoutFile: {
        QFileDialog dialog(this, title, FolderPartOf(text),
                           QStringLiteral("Tremlow layouts (*.lyt)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("lyt"));
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.selectFile(NamePartOf(text));
        if (ExecFileDialog(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            edit->setText(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));
        break;
    }
    }
}

// The Preferences dialog.

TPreferencesForm::TPreferencesForm(QWidget* owner)
    : TSettingsForm(owner) {
    // The constructor builds the controls and leaves their values to LoadFrom. Each section starts
    // y again at S(6), and the helpers move it down row by row, so a row must be added while y
    // still belongs to its section.
    CreateDialog(QStringLiteral("Preferences"), 620);

    AddPage(QStringLiteral("&General"));
    TSection* general = AddSection(QStringLiteral("General"));
    int32_t y = S(6);
    StartWithSelectedBox =
        AddCheckBox(general, QStringLiteral("Start playing at the &selected file"), y);
    ContinuousBox = AddCheckBox(
        general,
        QStringLiteral("&Continuous auto sequence (after the last group, go back to group 1)"), y);
    GaplessBox = AddCheckBox(
        general, QStringLiteral("Gapless c&hanges (the next file starts at the last one's end)"),
        y);
    ShowPathsBox =
        AddCheckBox(general, QStringLiteral("Show full &paths in the cart lists  (Ctrl+W)"), y);
    RememberSizeBox =
        AddCheckBox(general, QStringLiteral("Remember the window si&ze and position"), y);
    QLabel* warnLabel = AddLabel(general, QStringLiteral("End-of-file &warning"), S(10), y);
    EndWarningEdit = new QSpinBox(general);
    EndWarningEdit->setGeometry(S(170), y, S(70), S(28));
    SetRangeOf(EndWarningEdit, &TTremlowSettings::EndWarning);
    // Named by its label, and the unit after it is its label too (a label of nothing is
    // read out whenever the dialog opens): "End-of-file warning seconds before the end".
    warnLabel->setBuddy(EndWarningEdit);
    AddLabel(general, QStringLiteral("seconds before the end  (0 = no warning)"), S(248), y)
        ->setBuddy(EndWarningEdit);
    y += S(38);

    TSection* outputs = AddSection(QStringLiteral("Audio output"));
    y = S(6);
    // Makes one row for an output and returns its box; the button goes out through the reference,
    // straight into the form's field. The Test column matches the Browse column of the path rows:
    // the box covers 130 to 491, and the button starts at 498.
    const auto addOutputRow = [&](const QString& caption, const QString& name,
                                  QPushButton*& button) {
        QLabel* label = AddLabel(outputs, caption, S(10), y);
        auto* box = new QComboBox(outputs);
        box->setGeometry(S(130), y, DialogWidth() - S(20) - S(8) - S(10) - S(84) - S(6) - S(130),
                         S(28));
        box->setAccessibleName(name);
        label->setBuddy(box);
        LabelWithValue(label, box);
        button = new QPushButton(QStringLiteral("Test"), outputs);
        button->setGeometry(box->geometry().right() + 1 + S(6), y, S(84), S(28));
        button->setAccessibleName(QStringLiteral("Test ") + name);
        button->setToolTip(QStringLiteral("Play a short tone on this output"));
        // The device is read at the click, so the tone goes to the output selected now, before
        // anything is saved. OnTestDevice is also looked up at the click because it is set after
        // the constructor has run; without it the button does nothing.
        connect(button, &QPushButton::clicked, this, [this, box] {
            if (OnTestDevice)
                OnTestDevice(box->currentData().toString());
        });
        outputs->AnchorRight(box, true);
        outputs->AnchorRight(button, false);
        y += S(36);
        return box;
    };
    AirOutputBox =
        addOutputRow(QStringLiteral("Ai&r output:"), QStringLiteral("Air output"), TestAirButton);
    CueOutputBox =
        addOutputRow(QStringLiteral("C&ue output:"), QStringLiteral("Cue output"), TestCueButton);
    AddNote(outputs, QStringLiteral("Carts play to the air output; previews to the cue output."),
            y);
    TSection* loudness = AddSection(QStringLiteral("Loudness"));
    y = S(6);
    // The check box reads on into the target after it: "Level files to [-23] LUFS". Its
    // text alone breaks off after "to", so it is named for the whole line, target included.
    LevelFilesBox = new QCheckBox(QStringLiteral("Le&vel files to"), loudness);
    LevelFilesBox->move(S(10), y + S(4));
    LevelFilesBox->adjustSize();
    // The target stands at 170 or, when a wide font makes the caption longer, 8 past it: a caption
    // ending at 189 puts it at 197. The gain limit below uses the same value, so the two boxes
    // stay in one column.
    const int32_t targetLeft = std::max(S(170), LevelFilesBox->geometry().right() + S(8));
    LevelTargetEdit = new QSpinBox(loudness);
    LevelTargetEdit->setGeometry(targetLeft, y, S(70), S(28));
    SetRangeOf(LevelTargetEdit, &TTremlowSettings::LevelTarget);
    LevelUnitLabel = AddLabel(loudness, QStringLiteral("LUFS"), targetLeft + S(78), y);
    LevelUnitLabel->setBuddy(LevelTargetEdit);
    NameWithLabel(LevelTargetEdit, LevelUnitLabel, QStringLiteral("Level target, LUFS"));
    const auto nameLevelling = [this](int target) {
        LevelFilesBox->setAccessibleName(QStringLiteral("Level files to %1 LUFS").arg(target));
    };
    // Named once by hand, since the connection below reports only later changes. LoadFrom then
    // updates the name whenever it sets a different target.
    nameLevelling(LevelTargetEdit->value());
    connect(LevelTargetEdit, &QSpinBox::valueChanged, LevelFilesBox, nameLevelling);
    y += S(38);
    GainLimitLabel = AddLabel(loudness, QStringLiteral("Gain l&imit"), S(28), y);
    LevelGainLimitEdit = new QSpinBox(loudness);
    LevelGainLimitEdit->setGeometry(targetLeft, y, S(70), S(28));
    SetRangeOf(LevelGainLimitEdit, &TTremlowSettings::LevelGainLimit);
    GainLimitLabel->setBuddy(LevelGainLimitEdit);
    NameWithLabel(LevelGainLimitEdit, GainLimitLabel, QStringLiteral("Gain limit, dB"));
    GainUnitLabel = AddLabel(loudness, QStringLiteral("dB  (never above -1 dB true peak)"),
                             targetLeft + S(78), y);
    GainUnitLabel->setBuddy(LevelGainLimitEdit);
    y += S(38);
    connect(LevelFilesBox, &QCheckBox::toggled, this, &TPreferencesForm::UpdateLevelEnabled);

    // A page of its own, so the dialog fits a screen 768 pixels high.
    AddPage(QStringLiteral("Folders a&nd logs"));
    TSection* folders = AddSection(QStringLiteral("Folders and programs"));
    y = S(6);
    RememberAudioFolderBox = AddCheckBox(
        folders, QStringLiteral("Remember the last &audio folder used in Edit Cart"), y);
    RememberRotaplayFolderBox = AddCheckBox(
        folders, QStringLiteral("Remember the last fol&der used for Rotaplay files"), y);
    RotaplayFolderEdit = AddPathRow(folders, QStringLiteral("Rotaplay folder:"), y, bkFolder);
    RotaplayFolderEdit->setToolTip(
        QStringLiteral("Open and Save start in the last folder used, or here if there isn't one."));
    EditorEdit = AddPathRow(folders, QStringLiteral("Rotaplay Editor:"), y, bkProgram);
    EditorEdit->setToolTip(QStringLiteral("Leave blank to use %1 in the Tremlow folder.")
                               .arg(QString::fromUtf8(EditorProgramName)));
    AddNote(folders,
            QStringLiteral("Blank editor: the Rotaplay Editor in the Tremlow folder is used."), y);

    TSection* descriptions = AddSection(
        QStringLiteral("Cart descriptions  (shown after the name, e.g. Cart 1 - Hour ID)"));
    y = S(6);
    // The slots fill a grid of two columns, row by row. Slot 3 is in column 1 of row 1: its label
    // is at x 300, its edit at 380, and its top is 6 + 36 = 42. The edits are stored by slot,
    // which is how LoadFrom and StoreTo find them.
    for (const TCartSlot slot : AllCartSlots) {
        const int32_t column = slot % 2;
        const int32_t top = y + (slot / 2) * S(36);
        const QString caption = QString::fromUtf8(CartNames[slot]) + u':';
        QLabel* label = AddLabel(descriptions, caption, S(10) + column * S(290), top);
        auto* edit = new QLineEdit(descriptions);
        edit->setGeometry(S(90) + column * S(290), top, S(180), S(28));
        edit->setMaxLength(MaxDescriptionLength);
        edit->setToolTip(QStringLiteral("Optional. Leave blank to show just the cart's name."));
        edit->setAccessibleName(QString::fromUtf8(CartNames[slot]) +
                                QStringLiteral(" description"));
        label->setBuddy(edit);
        DescriptionEdits[slot] = edit;
    }
    y += 2 * S(36);

    TSection* logging = AddSection(QStringLiteral("Logging"));
    y = S(6);
    LogPlaysBox = AddCheckBox(logging, QStringLiteral("&Log every file played (audit trail)"), y);
    ErrorLogBox = AddCheckBox(logging, QStringLiteral("Keep a separate &error log"), y);
    LogFolderEdit = AddPathRow(logging, QStringLiteral("Log folder:"), y, bkFolder);
    LogViewerEdit = AddPathRow(logging, QStringLiteral("Log viewer:"), y, bkProgram);
    LogViewerEdit->setToolTip(QStringLiteral("Leave blank to use the desktop's text viewer; "
                                             "where there is none, Tremlow shows the log itself."));
    AddNote(logging,
            QStringLiteral("Blank folder: a Logs folder next to Tremlow.  Blank viewer: the "
                           "desktop's text viewer."),
            y);

    AddPage(QStringLiteral("S&tream"));
    TSection* stream = AddSection(QStringLiteral("Stream the air output to an Icecast server"));
    y = S(6);
    StreamOnBox = AddCheckBox(stream, QStringLiteral("Stream &on"), y);
    // A labelled control of the section rows at x, in the row at y, as wide as width (to
    // the right edge at 0).
    TSection* rows = stream;
    int32_t rowsLeft = S(130); // where the controls begin, right of their captions
    // The lambda holds rows, rowsLeft and y by reference, so later sections reuse it by assigning
    // those variables first. The control must already be a child of the section in rows, because
    // its position is relative to that section.
    const auto addRow = [&](QWidget* control, const QString& caption, int32_t width) {
        QLabel* label = AddLabel(rows, caption, S(10), y);
        label->setBuddy(control);
        if (auto* box = qobject_cast<QComboBox*>(control))
            LabelWithValue(label, box);
        // The right edge is 620 - 20 - 8 - 10 = 582, so a width of 0 gives a control 452 wide from
        // 130. Such a control is also anchored and follows the edge; one with a width of its own
        // stays where it is.
        const int32_t right = DialogWidth() - S(20) - S(8) - S(10);
        control->setGeometry(rowsLeft, y, width > 0 ? width : right - rowsLeft, S(28));
        control->setAccessibleName(CaptionName(caption));
        if (width <= 0)
            rows->AnchorRight(control, true);
        y += S(36);
    };
    StreamHostEdit = new QLineEdit(stream);
    addRow(StreamHostEdit, QStringLiteral("Ser&ver:"), 0);
    StreamPortEdit = new QSpinBox(stream);
    SetRangeOf(StreamPortEdit, &TTremlowSettings::StreamPort);
    addRow(StreamPortEdit, QStringLiteral("Po&rt:"), S(90));
    StreamMountEdit = new QLineEdit(stream);
    StreamMountEdit->setToolTip(QStringLiteral("For example /live.mp3"));
    addRow(StreamMountEdit, QStringLiteral("&Mount point:"), 0);
    StreamUserEdit = new QLineEdit(stream);
    addRow(StreamUserEdit, QStringLiteral("&User name:"), S(200));
    StreamPasswordEdit = new QLineEdit(stream);
    StreamPasswordEdit->setEchoMode(QLineEdit::Password);
    addRow(StreamPasswordEdit, QStringLiteral("Pass&word:"), S(200));
    StreamFormatBox = new QComboBox(stream);
    // The names serve both as the list shown and as the value stored, so LoadFrom can look a saved
    // format up by its text and the order of the list has no meaning for the settings.
    for (const char* format : StreamFormatNames)
        StreamFormatBox->addItem(QString::fromUtf8(format));
    addRow(StreamFormatBox, QStringLiteral("&Format:"), S(200));
    StreamBitrateEdit = new QSpinBox(stream);
    SetRangeOf(StreamBitrateEdit, &TTremlowSettings::StreamBitrate);
    // The arrows move by 16, but other rates inside the range can still be typed.
    StreamBitrateEdit->setSingleStep(16);
    StreamBitrateEdit->setSuffix(QStringLiteral(" kbit/s"));
    addRow(StreamBitrateEdit, QStringLiteral("&Bit rate:"), S(140));
    StreamStatusEdit = new QLineEdit(stream);
    StreamStatusEdit->setReadOnly(true);
    StreamStatusEdit->setText(QStringLiteral("Stream off"));
    addRow(StreamStatusEdit, QStringLiteral("St&atus:"), 0);
    // Set after addRow, which has just named the edit plain "Status" from its caption.
    StreamStatusEdit->setAccessibleName(QStringLiteral("Stream status"));
    AddNote(stream,
            QStringLiteral("The stream sends what goes on air; it never holds up the air output."),
            y);

    rows = AddSection(QStringLiteral("The station, as listeners and the server list it"));
    y = S(6);
    StationNameEdit = new QLineEdit(rows);
    StationNameEdit->setToolTip(QStringLiteral("Also the stream's title while nothing plays"));
    addRow(StationNameEdit, QStringLiteral("&Station name:"), 0);
    StationDescriptionEdit = new QLineEdit(rows);
    addRow(StationDescriptionEdit, QStringLiteral("&Description:"), 0);
    StationGenreEdit = new QLineEdit(rows);
    StationGenreEdit->setToolTip(QStringLiteral("For example Talk, or Reading service"));
    addRow(StationGenreEdit, QStringLiteral("G&enre:"), 0);
    StationUrlEdit = new QLineEdit(rows);
    StationUrlEdit->setToolTip(QStringLiteral("For example https://radio.example.org/"));
    addRow(StationUrlEdit, QStringLiteral("Web &page:"), 0);

    AddPage(QStringLiteral("Remote")); // every letter of it is taken: Ctrl+Tab reaches it
    TSection* remote = AddSection(QStringLiteral("Remote control over the network"));
    y = S(6);
    RemoteOnBox = AddCheckBox(remote, QStringLiteral("&Remote control on"), y);
    rows = remote;
    RemoteAddressEdit = new QLineEdit(remote);
    RemoteAddressEdit->setToolTip(QStringLiteral("127.0.0.1: this computer only"));
    addRow(RemoteAddressEdit, QStringLiteral("Listen on a&ddress:"), S(200));
    RemotePortEdit = new QSpinBox(remote);
    SetRangeOf(RemotePortEdit, &TTremlowSettings::RemotePort);
    addRow(RemotePortEdit, QStringLiteral("P&ort:"), S(90));
    RemotePublicBox =
        AddCheckBox(remote, QStringLiteral("Pu&blic now playing (readable without the key)"), y);
    // This edit is for display: it holds a new key or a note about the key. StoreTo takes
    // RemoteKeyHash instead, so none of these texts can reach the settings.
    RemoteKeyEdit = new QLineEdit(remote);
    RemoteKeyEdit->setReadOnly(true);
    addRow(RemoteKeyEdit, QStringLiteral("Access key:"), 0);
    RemoteNewKeyButton = new QPushButton(QStringLiteral("New ke&y"), remote);
    RemoteNewKeyButton->setGeometry(S(130), y, S(120), S(28));
    y += S(36);
    AddNote(remote,
            QStringLiteral("A new key is shown here once: copy it now. Only its hash is kept."), y);
    connect(RemoteNewKeyButton, &QPushButton::clicked, this, &TPreferencesForm::MakeRemoteKey);
    // Switching off and on again keeps the key, because by then the hash is no longer empty. The
    // signal also comes from setChecked in code and not just from a click, so the hash must be in
    // place before the box is set.
    connect(RemoteOnBox, &QCheckBox::toggled, this, [this](bool on) {
        if (on && RemoteKeyHash.isEmpty())
            MakeRemoteKey(); // the first switch-on makes the key
    });

    AddPage(QStringLiteral("Air chec&k"));
    TSection* watch = AddSection(QStringLiteral("Watch the air output for silence"));
    y = S(6);
    rows = watch;
    // The captions on this page are longer, so its controls begin at 230. AddPathRow does not use
    // this value and keeps its own column at 130.
    rowsLeft = S(230);
    SilenceTimeEdit = new QSpinBox(watch);
    SilenceTimeEdit->setRange(0, 600);
    // QSpinBox shows the special text at its minimum, so "Off" stands for the value 0 and 0 is
    // what gets stored.
    SilenceTimeEdit->setSpecialValueText(QStringLiteral("Off"));
    SilenceTimeEdit->setSuffix(QStringLiteral(" s"));
    addRow(SilenceTimeEdit, QStringLiteral("&Silence time:"), S(100));
    SilenceLevelEdit = new QSpinBox(watch);
    SilenceLevelEdit->setRange(-90, -10);
    SilenceLevelEdit->setSuffix(QStringLiteral(" dBFS"));
    addRow(SilenceLevelEdit, QStringLiteral("Silence &level (below):"), S(120));
    AlarmCommandEdit = new QLineEdit(watch);
    AlarmCommandEdit->setToolTip(QStringLiteral("A program and its arguments, run without a "
                                                "shell; the alarm's kind and text are added."));
    addRow(AlarmCommandEdit, QStringLiteral("&Run this command on an alarm:"), 0);
    FallbackEdit = AddPathRow(watch, QStringLiteral("&Fallback:"), y, bkPlaylistFile);
    FallbackEdit->setToolTip(QStringLiteral("A Rotaplay playlist, or a folder whose audio files "
                                            "play in name order; empty: none"));
    AddNote(watch, QStringLiteral("Silence on air is logged, said and the silent file skipped."),
            y);
    AddNote(watch,
            QStringLiteral("When the silence goes on, or nothing follows, the fallback plays in "
                           "a loop until a key."),
            y);

    AddButtons();
    // The dialog opens on its first option, as it did before it had pages.
    Pages->setCurrentIndex(0);
    StartWithSelectedBox->setFocus();
}

// Replaces the pending key, which goes to the settings through StoreTo after OK; on Cancel the
// settings keep the earlier hash. If no key or hash comes back, RemoteKeyHash is left as it was
// and the edit says so.
void TPreferencesForm::MakeRemoteKey() {
    const QString key = NewRemoteKey();
    const QString hash = HashRemoteKey(key);
    if (key.isEmpty() || hash.isEmpty()) {
        RemoteKeyEdit->setText(QStringLiteral("No key could be made"));
        return;
    }
    RemoteKeyHash = hash;
    RemoteKeyEdit->setText(key);
    // The key is selected so that it can be copied at once.
    RemoteKeyEdit->selectAll();
}

void TPreferencesForm::ShowStreamStatus(const QString& status) {
    StreamStatusEdit->setText(status);
}

// Fills the controls from the settings and may set off their signals on the way. OutputDevices
// must be set beforehand, as the two output boxes are built from it at the end.
void TPreferencesForm::LoadFrom(const TTremlowSettings& settings) {
    StartWithSelectedBox->setChecked(settings.StartWithSelectedFile);
    ContinuousBox->setChecked(settings.ContinuousAutoSequence);
    GaplessBox->setChecked(settings.GaplessChanges);
    ShowPathsBox->setChecked(settings.ShowPaths);
    RememberSizeBox->setChecked(settings.RememberSize);
    EndWarningEdit->setValue(settings.EndWarning);
    LevelFilesBox->setChecked(settings.LevelFiles);
    LevelTargetEdit->setValue(settings.LevelTarget);
    LevelGainLimitEdit->setValue(settings.LevelGainLimit);
    // Called directly because toggled is not sent when the box already had the saved state; the
    // controls below it would then stay enabled for a setting that is off.
    UpdateLevelEnabled();
    RememberAudioFolderBox->setChecked(settings.RememberWaveDir);
    RememberRotaplayFolderBox->setChecked(settings.RememberRotaplayFolder);
    RotaplayFolderEdit->setText(settings.RotaplayFolder);
    for (const TCartSlot slot : AllCartSlots) {
        // A longer description from the file is kept whole; only typing is limited.
        const QString& description = settings.Descriptions[slot];
        // The limit is raised before the text is set, since QLineEdit cuts text to its limit: a
        // saved description of 55 characters gets a limit of 55, one of 12 keeps 40.
        DescriptionEdits[slot]->setMaxLength(
            std::max<int>(MaxDescriptionLength, static_cast<int>(description.size())));
        DescriptionEdits[slot]->setText(description);
    }
    LogPlaysBox->setChecked(settings.Logging);
    ErrorLogBox->setChecked(settings.ErrorLog);
    LogFolderEdit->setText(settings.LogPath);
    LogViewerEdit->setText(settings.LogViewer);
    EditorEdit->setText(settings.EditorPath);
    StreamOnBox->setChecked(settings.StreamOn);
    RemoteKeyHash = settings.RemoteKeyHash; // before the box, which makes a key when none
    RemoteOnBox->setChecked(settings.RemoteOn);
    RemoteAddressEdit->setText(settings.RemoteAddress);
    RemotePortEdit->setValue(settings.RemotePort);
    RemotePublicBox->setChecked(settings.RemotePublicNowPlaying);
    RemoteKeyEdit->setText(RemoteKeyHash.isEmpty() ? QStringLiteral("No key yet")
                                                   : QStringLiteral("Set (shown only when made)"));
    StreamHostEdit->setText(settings.StreamHost);
    StreamPortEdit->setValue(settings.StreamPort);
    StreamMountEdit->setText(settings.StreamMount);
    StreamUserEdit->setText(settings.StreamUser);
    StreamPasswordEdit->setText(settings.StreamPassword);
    // The match ignores case. A format that is not in the list gives -1 and falls back to the
    // first entry, which is then what OK stores.
    const int format = StreamFormatBox->findText(settings.StreamFormat, Qt::MatchFixedString);
    StreamFormatBox->setCurrentIndex(std::max(format, 0));
    StreamBitrateEdit->setValue(settings.StreamBitrate);
    StationNameEdit->setText(settings.StationName);
    StationDescriptionEdit->setText(settings.StationDescription);
    StationGenreEdit->setText(settings.StationGenre);
    StationUrlEdit->setText(settings.StationUrl);
    SilenceTimeEdit->setValue(settings.SilenceTime);
    SilenceLevelEdit->setValue(settings.SilenceLevel);
    AlarmCommandEdit->setText(settings.AlarmCommand);
    FallbackEdit->setText(settings.Fallback);
    FillOutputBox(AirOutputBox, OutputDevices, settings.AirOutput);
    FillOutputBox(CueOutputBox, OutputDevices, settings.CueOutput);
}

// Each entry carries the device name as its data beside the text shown, and StoreTo reads the
// data. The box is cleared first, so filling it again does not double the entries.
void TPreferencesForm::FillOutputBox(QComboBox* box, const QStringList& devices,
                                     const QString& saved) {
    box->clear();
    box->addItem(QStringLiteral("System default"), QString());
    for (const QString& device : devices)
        box->addItem(device, device);
    // A saved device that is absent now, perhaps just unplugged, is still offered and selected, so
    // pressing OK does not quietly switch to the default. With two devices present the default is
    // entry 0, the devices are 1 and 2, and the missing one is 3.
    if (!saved.isEmpty() && !devices.contains(saved))
        box->addItem(saved + QStringLiteral(" (not present)"), saved);
    box->setCurrentIndex(std::max(0, box->findData(saved)));
}

// The counterpart of LoadFrom: a setting added to one has to be added to the other, or it is shown
// but not kept. It runs after CloseCheck has passed, and typed text is trimmed on the way.
void TPreferencesForm::StoreTo(TTremlowSettings& settings) const {
    settings.StartWithSelectedFile = StartWithSelectedBox->isChecked();
    settings.ContinuousAutoSequence = ContinuousBox->isChecked();
    settings.GaplessChanges = GaplessBox->isChecked();
    settings.ShowPaths = ShowPathsBox->isChecked();
    settings.RememberSize = RememberSizeBox->isChecked();
    settings.EndWarning = EndWarningEdit->value();
    settings.LevelFiles = LevelFilesBox->isChecked();
    settings.LevelTarget = LevelTargetEdit->value();
    settings.LevelGainLimit = LevelGainLimitEdit->value();
    settings.RememberWaveDir = RememberAudioFolderBox->isChecked();
    settings.RememberRotaplayFolder = RememberRotaplayFolderBox->isChecked();
    settings.Logging = LogPlaysBox->isChecked();
    settings.ErrorLog = ErrorLogBox->isChecked();
    settings.RotaplayFolder = TrimText(RotaplayFolderEdit->text());
    for (const TCartSlot slot : AllCartSlots)
        settings.Descriptions[slot] = TrimText(DescriptionEdits[slot]->text());
    settings.LogPath = TrimText(LogFolderEdit->text());
    settings.LogViewer = TrimText(LogViewerEdit->text());
    settings.EditorPath = TrimText(EditorEdit->text());
    settings.StreamOn = StreamOnBox->isChecked();
    settings.StreamHost = TrimText(StreamHostEdit->text());
    settings.StreamPort = StreamPortEdit->value();
    settings.StreamMount = TrimText(StreamMountEdit->text());
    settings.StreamUser = TrimText(StreamUserEdit->text());
    settings.StreamPassword = StreamPasswordEdit->text(); // blanks may belong to it
    settings.StreamFormat = StreamFormatBox->currentText();
    settings.StreamBitrate = StreamBitrateEdit->value();
    settings.StationName = TrimText(StationNameEdit->text());
    settings.StationDescription = TrimText(StationDescriptionEdit->text());
    settings.StationGenre = TrimText(StationGenreEdit->text());
    settings.StationUrl = TrimText(StationUrlEdit->text());
    settings.RemoteOn = RemoteOnBox->isChecked();
    settings.RemoteAddress = TrimText(RemoteAddressEdit->text());
    // An address left blank becomes the loopback address, so clearing the field limits the remote
    // control to this computer.
    if (settings.RemoteAddress.isEmpty())
        settings.RemoteAddress = QStringLiteral("127.0.0.1");
    settings.RemotePort = RemotePortEdit->value();
    settings.RemotePublicNowPlaying = RemotePublicBox->isChecked();
    settings.RemoteKeyHash = RemoteKeyHash;
    settings.SilenceTime = SilenceTimeEdit->value();
    settings.SilenceLevel = SilenceLevelEdit->value();
    settings.AlarmCommand = TrimText(AlarmCommandEdit->text());
    settings.Fallback = TrimText(FallbackEdit->text());
    // The data is stored and not the text, so neither "System default" nor the "(not present)"
    // ending gets into the settings as a device name.
    settings.AirOutput = AirOutputBox->currentData().toString();
    settings.CueOutput = CueOutputBox->currentData().toString();
}

void TPreferencesForm::UpdateLevelEnabled() {
    SetEnabled({LevelTargetEdit, LevelUnitLabel, GainLimitLabel, LevelGainLimitEdit, GainUnitLabel},
               LevelFilesBox->isChecked());
}

// The checks run in order and stop at the first that fails, so the operator deals with one problem
// at a time. A stream without a server is refused outright; a missing file or folder may be kept
// after a question, as it may exist again later.
bool TPreferencesForm::CloseCheck() {
    if (StreamOnBox->isChecked() && TrimText(StreamHostEdit->text()).isEmpty()) {
        ShowMessage(this,
                    QStringLiteral("Enter the server to stream to, or switch the stream off."),
                    mtWarning);
        // The server's edit may be on a page that is not open, and focus there would not be seen.
        // The page is found by asking which one contains the edit, so this still works when pages
        // are added or reordered.
        for (int page = 0; page < Pages->count(); ++page)
            if (Pages->widget(page)->isAncestorOf(StreamHostEdit))
                Pages->setCurrentIndex(page);
        StreamHostEdit->setFocus();
        return false;
    }
    if (!CheckFileSetting(LogViewerEdit, QStringLiteral("The log viewer")) ||
        !CheckFileSetting(EditorEdit, QStringLiteral("The Rotaplay Editor")))
        return false;
    // CheckFileSetting accepts files and not folders, so the folder goes through the same steps
    // here with isDir: trim, write back, accept when empty or present, otherwise ask.
    const QString folder = TrimText(RotaplayFolderEdit->text());
    RotaplayFolderEdit->setText(folder);
    if (folder.isEmpty() || QFileInfo(folder).isDir())
        return true;
    if (AskYesNo(this,
                 QStringLiteral("The Rotaplay folder was not found:\r\n") + folder +
                     QStringLiteral("\r\n\r\nKeep this setting anyway?"),
                 mtWarning))
        return true;
    RotaplayFolderEdit->setFocus();
    return false;
}

// The AutoRecover settings dialog.

TAutoRecoverForm::TAutoRecoverForm(QWidget* owner)
    : TSettingsForm(owner) {
    // No page is added in this dialog, so both sections and the buttons go into the dialog's own
    // layout.
    CreateDialog(QStringLiteral("AutoRecover Settings"), 560);

    TSection* saving = AddSection(QStringLiteral("Saving"));
    int32_t y = S(6);
    AutoResumeBox = AddCheckBox(saving, QStringLiteral("&AutoResume playback  (Rotaplay only)"), y);
    SaveEveryLabel = AddLabel(saving, QStringLiteral("&Save playback status every"), S(28), y);
    SaveIntervalEdit = new QSpinBox(saving);
    SaveIntervalEdit->setGeometry(S(250), y, S(70), S(28));
    SetRangeOf(SaveIntervalEdit, &TTremlowSettings::SaveInterval);
    SaveIntervalEdit->setAccessibleName(QStringLiteral("Save playback status every, seconds"));
    SaveEveryLabel->setBuddy(SaveIntervalEdit);
    SecondsLabel = AddLabel(saving, QStringLiteral("seconds while playing"), S(328), y);
    y += S(38);
    AutoSaveFileEdit = AddPathRow(saving, QStringLiteral("Autosave file:"), y, bkLayoutFile);

    TSection* resuming = AddSection(QStringLiteral("Resuming"));
    y = S(6);
    AlwaysLastBox = AddCheckBox(resuming, QStringLiteral("Al&ways start at the last position"), y);
    LessThanLabel =
        AddLabel(resuming, QStringLiteral("Start at the last position if &less than"), S(28), y);
    IgnoreTimeEdit = new QSpinBox(resuming);
    IgnoreTimeEdit->setGeometry(S(310), y, S(70), S(28));
    SetRangeOf(IgnoreTimeEdit, &TTremlowSettings::IgnoreTime);
    IgnoreTimeEdit->setAccessibleName(
        QStringLiteral("Start at the last position if less than, minutes"));
    LessThanLabel->setBuddy(IgnoreTimeEdit);
    MinutesLabel = AddLabel(resuming, QStringLiteral("minutes have passed"), S(388), y);
    y += S(40);
    DownTooLongGroup = new QGroupBox(
        QStringLiteral("If the downtime is longer than the time remaining"), resuming);
    // In this dialog's section, 560 - 28 = 532 wide, the box is 512 wide from 10 and ends at 522,
    // which leaves a gap of 10 on each side. Its height is fixed at 116 and must hold the three
    // choices.
    DownTooLongGroup->setGeometry(S(10), y, DialogWidth() - S(20) - S(8) - S(20), S(116));
    resuming->AnchorRight(DownTooLongGroup, true);
    auto* choices = new QVBoxLayout(DownTooLongGroup);
    DownTooLongChoice = new QButtonGroup(this);
    // The position in this list is the button's id and, through the cast in StoreTo, the value of
    // TDownTooLong. Reordering the captions without the enumeration would change what a saved
    // setting means.
    const char* const items[] = {"Just &stop", "Start at &group 1 of the Rotaplay file",
                                 "Start from the last &position"};
    for (int id = 0; id < 3; ++id) {
        auto* item = new QRadioButton(QString::fromUtf8(items[id]), DownTooLongGroup);
        choices->addWidget(item);
        DownTooLongChoice->addButton(item, id);
    }

    AddButtons();
    connect(AutoResumeBox, &QCheckBox::toggled, this, &TAutoRecoverForm::UpdateEnabled);
    connect(AlwaysLastBox, &QCheckBox::toggled, this, &TAutoRecoverForm::UpdateEnabled);
}

// Enabling works on two levels. Resuming switches the save interval and the "always" box; the time
// limit and the downtime choices also need "always" to be off, since it makes them pointless. The
// autosave file is not switched at all, and CloseCheck wants one even with resuming off.
void TAutoRecoverForm::UpdateEnabled() {
    const bool resume = AutoResumeBox->isChecked();
    SetEnabled({SaveEveryLabel, SaveIntervalEdit, SecondsLabel, AlwaysLastBox}, resume);
    const bool byTime = resume && !AlwaysLastBox->isChecked();
    SetEnabled({LessThanLabel, IgnoreTimeEdit, MinutesLabel, DownTooLongGroup}, byTime);
}

void TAutoRecoverForm::LoadFrom(const TTremlowSettings& settings) {
    AutoResumeBox->setChecked(settings.AutoResume);
    SaveIntervalEdit->setValue(settings.SaveInterval);
    AutoSaveFileEdit->setText(settings.AutoSaveFile);
    AlwaysLastBox->setChecked(settings.StartAtLast);
    IgnoreTimeEdit->setValue(settings.IgnoreTime);
    // A value with no matching button gives a null pointer and leaves every choice unselected.
    // StoreTo then sees an id of -1 and keeps the setting as it is.
    if (QAbstractButton* item = DownTooLongChoice->button(settings.DownTooLong))
        item->setChecked(true);
    // Needed even though both boxes are connected: a box that already had the saved state sends no
    // signal.
    UpdateEnabled();
}

void TAutoRecoverForm::StoreTo(TTremlowSettings& settings) const {
    settings.AutoResume = AutoResumeBox->isChecked();
    settings.StartAtLast = AlwaysLastBox->isChecked();
    settings.SaveInterval = SaveIntervalEdit->value();
    settings.IgnoreTime = IgnoreTimeEdit->value();
    // No trimming is needed here, because CloseCheck has put the trimmed path back into the edit
    // before the dialog could be accepted.
    settings.AutoSaveFile = AutoSaveFileEdit->text();
    const int choice = DownTooLongChoice->checkedId();
    if (choice >= 0)
        settings.DownTooLong = static_cast<TDownTooLong>(choice);
}

// Unlike the paths in Preferences, the autosave file is required, and a missing folder cannot be
// kept. The file itself need not exist yet.
bool TAutoRecoverForm::CloseCheck() {
    const QString file = TrimText(AutoSaveFileEdit->text());
    AutoSaveFileEdit->setText(file);
    QString problem;
    if (file.isEmpty()) {
        problem = QStringLiteral("Choose a file for the autosave.");
    } else {
        const QString folder = FolderPartOf(file);
        // A bare file name has no folder part and is accepted without a look at the disk.
        if (!folder.isEmpty() && !QFileInfo(folder).isDir())
            problem =
                QStringLiteral("The folder for the autosave file does not exist:\r\n") + folder;
    }
    if (problem.isEmpty())
        return true;
    ShowMessage(this, problem, mtWarning);
    AutoSaveFileEdit->setFocus();
    return false;
}

namespace {

// One run of a settings dialog: set up (before it is filled), filled from settings,
// prepared, shown modally, and on OK the values copied back. The dialog is gone when this
// returns.
template <class TForm>
bool RunSettingsForm(TTremlowSettings& settings, const std::function<void(TForm&)>& setUp = {},
                     const std::function<void(TForm&)>& prepare = {}) {
    // The form lives on the stack, so it is destroyed on either return and its values have to be
    // copied out before that. Its owner is the application's main window, which keeps the dialog
    // in front of it.
    TForm form(ApplicationMainWindow());
    if (setUp)
        setUp(form);
    form.LoadFrom(settings);
    if (prepare)
        prepare(form);
    // Any result but OK returns before StoreTo, so the caller's settings stay exactly as they were
    // passed in.
    if (form.exec() != QDialog::Accepted)
        return false;
    form.StoreTo(settings);
    return true;
}

} // namespace

bool EditPreferences(TTremlowSettings& settings, TAudioEngine* engine,
                     const std::function<void(TPreferencesForm&)>& prepare) {
    // The output drop-downs are filled from the engine's devices, so they come first.
    const auto listDevices = [engine](TPreferencesForm& form) {
        // Without an engine the dialog still opens: the output boxes offer the system default and
        // the saved device, and the Test buttons do nothing.
        if (!engine)
            return;
        form.OutputDevices = engine->OutputDevices();
        // The function refers to the form that holds it, so the reference lasts as long as the
        // function does. The engine is held as a plain pointer and has to outlive the modal run.
        form.OnTestDevice = [&form, engine](const QString& device) {
            if (!engine->PlayTestTone(device))
                ShowMessage(&form, engine->LastError(), mtError);
        };
    };
    // The form type is named here because it cannot be deduced from the lambda, which is turned
    // into a std::function on the way in.
    return RunSettingsForm<TPreferencesForm>(settings, listDevices, prepare);
}

bool EditAutoRecover(TTremlowSettings& settings) {
    return RunSettingsForm<TAutoRecoverForm>(settings);
}
