// The Edit Cart dialog: a working copy of one cart's list in the cart list editor panel.
#include "EditCartDialog.h"

#include "CartListEditor.h"
#include "MessageBoxes.h"
#include "SettingsDialogs.h"
#include "TremlowSettings.h"
#include "TremlowTypes.h"
#include "UIFont.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// How often a Done that waits for lengths looks again.
constexpr int LengthWaitMs = 50;

// The local files among dropped items, in drop order.
QStringList DroppedFiles(const QMimeData* data) {
    QStringList names;
    if (data == nullptr)
        return names;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            names << QDir::toNativeSeparators(url.toLocalFile());
    }
    return names;
}

} // namespace

TEditCartForm::TEditCartForm(TTremlowSettings& settings)
    : QDialog(ApplicationMainWindow())
    , Settings(settings) {
    ApplyUIFont(*this, 10);
    resize(860, 480);
    setMinimumSize(640, 320);
    setSizeGripEnabled(true);
    setAcceptDrops(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The panel comes first in the tab order, so the dialog opens with the focus in it.
    Editor = new TCartListEditor(this);
    auto* editorSpace = new QVBoxLayout;
    editorSpace->setContentsMargins(4, 4, 4, 4);
    editorSpace->addWidget(Editor);
    layout->addLayout(editorSpace, 1);

    ButtonPanel = new QWidget(this);
    ButtonPanel->setFixedHeight(44);
    auto* row = new QHBoxLayout(ButtonPanel);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    row->addStretch();
    DoneButton = new QPushButton(QStringLiteral("&Done"), ButtonPanel);
    DoneButton->setFixedWidth(96);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), ButtonPanel);
    CancelButton->setFixedWidth(96);
    row->addWidget(DoneButton);
    row->addWidget(CancelButton);
    layout->addWidget(ButtonPanel);
    connect(DoneButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // No button is the default: Enter never closes the dialog or presses a button that
    // does not have the focus.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(false);

    Editor->OnChanged = [this](TCartListEditor*) {
        Modified = true;
        // An insert starts a batch of length reading in the panel.
        if (const TCartList* list = Editor->CartList(); list != nullptr) {
            if (list->Count() > mListCount && Editor->Engine() != nullptr)
                ++mLengthBatches;
            mListCount = list->Count();
        }
    };
    Editor->OnFolderChanged = [this](TCartListEditor*) {
        if (Settings.RememberWaveDir)
            Settings.WaveDir = Editor->Folder();
    };
    Editor->OnLengthsRead = [this](TCartListEditor*) {
        if (mLengthBatches > 0)
            --mLengthBatches;
    };

    // Key preview and drops: every key-down and every file drag inside the dialog comes
    // here first, whichever control it is aimed at.
    qApp->installEventFilter(this);
}

TEditCartForm::~TEditCartForm() {
    qApp->removeEventFilter(this);
    // The panel goes first: it lets go of the working list and of the handlers above.
    delete Editor;
}

void TEditCartForm::SetWorkingList(TCartList* list) {
    mLengthBatches = 0;
    mListCount = list != nullptr ? list->Count() : 0;
    if (list != nullptr && Editor->Engine() != nullptr && list->UnknownCount() > 0)
        mLengthBatches = 1;
    Editor->SetCartList(list);
}

bool TEditCartForm::LengthsPending() const {
    return mLengthBatches > 0 && Editor->Busy();
}

void TEditCartForm::done(int result) {
    Editor->StopPreview();
    if (result == QDialog::Accepted) {
        if (LengthsPending()) {
            // The cart gets the lengths the panel is still reading: Done completes once
            // they are in, without holding up the GUI thread.
            if (!mDoneWhenLengthsRead)
                Announce(QStringLiteral("Reading the lengths of the new files..."));
            mDoneWhenLengthsRead = true;
            QTimer::singleShot(LengthWaitMs, this, [this] {
                if (mDoneWhenLengthsRead)
                    done(QDialog::Accepted);
            });
            return;
        }
    } else {
        mDoneWhenLengthsRead = false;
        if (Modified && !AskYesNo(this, QStringLiteral("Discard the changes to this cart?"),
                                  mtConfirmation, QString(), false))
            return;
    }
    mDoneWhenLengthsRead = false;
    QDialog::done(result);
}

bool TEditCartForm::IsMine(QObject* watched) const {
    auto* widget = qobject_cast<QWidget*>(watched);
    // isAncestorOf stays inside one window: message boxes and pickers are not ours.
    return widget != nullptr && (widget == this || isAncestorOf(widget));
}

bool TEditCartForm::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        if (IsMine(watched)) {
            auto* keyEvent = static_cast<QKeyEvent*>(event);
            int key = keyEvent->key();
            if (Editor->HandleShortcut(key, keyEvent->modifiers()))
                return true;
        }
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        if (IsMine(watched))
            return HandleDrop(event);
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

bool TEditCartForm::HandleDrop(QEvent* event) {
    auto* drop = static_cast<QDropEvent*>(event);
    const QStringList names = DroppedFiles(drop->mimeData());
    if (names.isEmpty())
        return false; // not files: the control under the pointer may take it
    drop->acceptProposedAction();
    if (event->type() != QEvent::Drop)
        return true;
    // Refused names have had their own box.
    if (int refused = 0; Editor->AddFiles(names, &refused) == 0 && refused == 0)
        ShowMessage(this, QStringLiteral("None of the dropped files is a supported audio file."),
                    mtInformation);
    return true;
}

void TEditCartForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter presses the focused button, as Space does, and nothing else.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget());
            button != nullptr && button->isEnabled() && isAncestorOf(button))
            button->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TEditCartForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!mPlaced) {
        mPlaced = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                CentreOnMainForm(this, false);
                FitOnScreen(*this);
            },
            Qt::QueuedConnection);
    }
}

bool EditCart(const QString& cartName, TCartList& list, TAudioEngine* engine,
              TTremlowSettings& settings, std::function<bool()> canPreview) {
    TCartList working;
    working.Assign(list);
    // Declared after working, so the form (and the panel that refers to working) goes first.
    TEditCartForm form(settings);
    form.setWindowTitle(QStringLiteral("Edit ") + cartName);
    form.Editor->SetListCaption(cartName);
    form.Editor->SetEngine(engine);
    form.Editor->OnCanPreview = std::move(canPreview);
    form.Editor->SetFavorites(&settings.Favorites);
    form.Editor->SetShowPaths(settings.ShowPaths);
    // The browser opens where the cart's files are, else at the last folder used.
    QString firstFolder;
    if (working.Count() > 0)
        if (const QFileInfo first(working.Item(0)->FileName); first.isAbsolute())
            firstFolder = first.path();
    form.Editor->SetFolder(firstFolder, settings.WaveDir);
    form.SetWorkingList(&working);
    if (form.exec() != QDialog::Accepted)
        return false;
    list.Assign(working);
    return true;
}
