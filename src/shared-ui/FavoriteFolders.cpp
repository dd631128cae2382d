/*
 * Keeps the operator's favorite folders: a modal dialog removes and reorders them on its own copy,
 * and the panel's menu switches to a favorite, adds the current folder or opens that dialog. The
 * dialog's result reaches the caller's list only after OK and only when the text differs; the
 * host's change event follows a changed list. The menu is rebuilt from the list whenever it is
 * shown, and its entries refer to favorites by index. Folders are compared as text, ignoring ASCII
 * case and a missing final separator.
 */
#include "FavoriteFolders.h"

#include "CartListEditor.h"
#include "UIFont.h"
#include "WindowPlacement.h"

#include <QAction>
#include <QBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

namespace {

// The 96 pixel buttons plus a margin of 8 on either side.
constexpr int ButtonColumnWidth = 112;

// Selects row i, or the last row when i is past the end; nothing in an empty list.
void SelectNear(QListWidget& list, int i) {
    if (list.count() == 0)
        return;
    // After a removal, i names the row that moved up into the gap. Removing row 4 of five leaves
    // four rows, so min(4, 3) selects row 3.
    list.setCurrentRow(std::min(i, list.count() - 1));
}

// A list widget can have a current item that is not selected; that counts as no selection here, so
// the buttons act only on a highlighted row.
int SelectedRow(const QListWidget& list) {
    const QListWidgetItem* item = list.currentItem();
    return item != nullptr && item->isSelected() ? list.row(item) : -1;
}

// Exchanges rows i and j (both valid) and selects j.
void Exchange(QListWidget& list, int i, int j) {
    // Only the texts change places, the items stay. The selection follows the moved entry, so
    // repeated clicks carry it further.
    const QString a = list.item(i)->text();
    list.item(i)->setText(list.item(j)->text());
    list.item(j)->setText(a);
    list.setCurrentRow(j);
}

} // namespace

bool SameFolder(const QString& a, const QString& b) {
    // "D:\Jingles" and "d:\jingles\" are the same; "D:/Jingles" is not, because the two kinds of
    // slash stay distinct. The disk is not consulted.
    return SameTextIgnoringAsciiCase(WithTrailingDelimiter(a), WithTrailingDelimiter(b));
}

TFavoritesForm::TFavoritesForm(const QStringList& entries)
    : QDialog(nullptr) {
    ApplyUIFont(*this, 10);
    setWindowTitle(QStringLiteral("Favorite folders"));
    resize(520, 300);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* listBox = new QVBoxLayout;
    listBox->setContentsMargins(8, 8, 8, 8);
    List = new QListWidget(this);
    List->setObjectName(QStringLiteral("FavoritesList"));
    List->setAccessibleName(QStringLiteral("Favorite folders"));
    List->setSelectionMode(QAbstractItemView::SingleSelection);
    List->addItems(entries);
    if (List->count() > 0)
        List->setCurrentRow(0);
    listBox->addWidget(List);
    row->addLayout(listBox, 1);

    auto* buttons = new QWidget(this);
    buttons->setFixedWidth(ButtonColumnWidth);
    row->addWidget(buttons);
    struct TButton {
        const char* Caption;
        int Top;
    };
    // The connections below pick buttons by their index in this table, so a new order here needs
    // new indices there.
    const TButton layout[] = {
        {"&Remove", 8}, {"Move &up", 42}, {"Move &down", 76}, {"OK", 130}, {"Cancel", 164}};
    QPushButton* made[5] = {};
    for (int i = 0; i < 5; ++i) {
        made[i] = new QPushButton(QString::fromLatin1(layout[i].Caption), buttons);
        made[i]->setGeometry(8, layout[i].Top, 96, 28);
        // Otherwise a focused button would take over as the default one, and Enter would press it
        // instead of OK.
        made[i]->setAutoDefault(false);
    }
    connect(made[0], &QPushButton::clicked, this, [this] {
        QListWidget& list = *List;
        const int i = SelectedRow(list);
        if (i < 0)
            return;
        // takeItem hands ownership to the caller, so the item must be deleted here.
        delete list.takeItem(i);
        SelectNear(list, i);
    });
    connect(made[1], &QPushButton::clicked, this, [this] {
        QListWidget& list = *List;
        const int i = SelectedRow(list);
        // Covers both the top row (0) and no selection (-1).
        if (i > 0)
            Exchange(list, i, i - 1);
    });
    connect(made[2], &QPushButton::clicked, this, [this] {
        QListWidget& list = *List;
        const int i = SelectedRow(list);
        if (i >= 0 && i < list.count() - 1)
            Exchange(list, i, i + 1);
    });
    made[3]->setDefault(true);
    connect(made[3], &QPushButton::clicked, this, &QDialog::accept);
    connect(made[4], &QPushButton::clicked, this, &QDialog::reject);
}

QStringList TFavoritesForm::Entries() const {
    QStringList entries;
    for (int i = 0; i < List->count(); ++i)
        entries << List->item(i)->text();
    return entries;
}

bool EditFavorites(QStringList& list) {
    TFavoritesForm form(list);
    CenterOnMainWindow(form);
    // Cancel or closing the window leaves list untouched, since the edits were made in the form's
    // own rows.
    if (form.exec() != QDialog::Accepted)
        return false;
    const QStringList entries = form.Entries();
    // Compared as one text with a line break after each entry.
    auto joined = [](const QStringList& lines) {
        // The line break keeps {"ab"} apart from {"a", "b"}: "ab\n" against "a\nb\n".
        QString text;
        for (const QString& line : lines)
            text += line + u'\n';
        return text;
    };
    // Order counts, but an entry moved down and back up again is no change, so the caller raises
    // no event for it.
    if (joined(entries) == joined(list))
        return false;
    list = entries;
    return true;
}

// The panel's side: the menu under the "Favori&tes..." button.

void TCartListEditor::ShowFavoritesMenu() {
    // Also deletes the menu's own actions from the last showing, and their connections with them.
    mFavoritesMenu->clear();
    if (mFavorites != nullptr && !mFavorites->isEmpty()) {
        for (int i = 0; i < mFavorites->size(); ++i) {
            const QString entry = mFavorites->at(i);
            // A single & would mark a shortcut letter and vanish; "R&B" must be passed as "R&&B".
            // The doubling is done on a copy, as entry is still compared below.
            QAction* item =
                mFavoritesMenu->addAction(QString(entry).replace(u'&', QStringLiteral("&&")));
            item->setData(i);
            item->setCheckable(true);
            item->setChecked(SameFolder(entry, mFolder));
            // The menu runs without blocking, so the list may have shrunk or been detached by the
            // time of the click. The index is therefore checked again and the path read from the
            // list only then.
            connect(item, &QAction::triggered, this, [this, i] {
                if (mFavorites != nullptr && i < mFavorites->size())
                    ChangeFolder(mFavorites->at(i), false);
            });
        }
    } else {
        mFavoritesMenu->addAction(QStringLiteral("(no favorites yet)"))->setEnabled(false);
    }
    mFavoritesMenu->addSeparator();
    QAction* add = mFavoritesMenu->addAction(QStringLiteral("&Add current folder"));
    add->setEnabled(mFavorites != nullptr && !mFolder.isEmpty());
    connect(add, &QAction::triggered, this, [this] { AddCurrentFolderToFavorites(); });
    QAction* organize = mFavoritesMenu->addAction(QStringLiteral("&Organize..."));
    organize->setEnabled(mFavorites != nullptr && !mFavorites->isEmpty());
    connect(organize, &QAction::triggered, this, [this] { OrganizeFavorites(); });
    // popup returns at once, unlike exec; the chosen action's handler runs later from the event
    // loop.
    mFavoritesMenu->popup(mFavoritesButton->mapToGlobal(QPoint(0, mFavoritesButton->height())));
}

void TCartListEditor::AddCurrentFolderToFavorites() {
    if (mFavorites == nullptr || mFolder.isEmpty())
        return;
    // An equal folder already in the list ends the call without an event, so adding twice keeps
    // one entry.
    for (const QString& entry : *mFavorites)
        if (SameFolder(entry, mFolder))
            return;
    mFavorites->append(mFolder);
    if (OnFavoritesChanged)
        OnFavoritesChanged(this);
}

void TCartListEditor::OrganizeFavorites() {
    // The order of the tests matters: the dialog runs even when no event handler is set, and the
    // handler is called only after a real change.
    if (mFavorites != nullptr && EditFavorites(*mFavorites) && OnFavoritesChanged)
        OnFavoritesChanged(this);
}
