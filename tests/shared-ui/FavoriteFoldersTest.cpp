// The favorites menu of the cart list editor panel and the favorite folders dialog.
#include "PanelFixture.h"

#include "MessageBoxScript.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QTimer>

namespace {

// Gives each test its own list of favorites and counts how often the panel reports a change. The
// list is not handed to the panel here, so each test decides whether there is one.
class Favorites : public PanelFixture {
protected:
    void SetUp() override {
        PanelFixture::SetUp();
        panel->OnFavoritesChanged = [this](TCartListEditor*) {
            ++favoritesChanged;
        };
    }
    void TearDown() override {
        // The menu may still be open when a test ends. It is found through the panel, so it has to
        // be closed before the base class clears up.
        Menu()->close();
        PanelFixture::TearDown();
    }
    QMenu* Menu() const { return Child<QMenu>("FavoritesMenu"); }
    // Opens the menu and answers its items' texts ("-" for the separator).
    QStringList OpenMenu() {
        // The call returns with the menu still open, so its items can be read and triggered
        // afterwards.
        panel->ShowFavoritesMenu();
        QStringList texts;
        for (QAction* a : Menu()->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return texts;
    }
    // Compares the raw text, so callers must write shortcut ampersands and doubled ones as the
    // menu holds them.
    QAction* Item(const QString& text) const {
        for (QAction* a : Menu()->actions())
            if (a->text() == text)
                return a;
        ADD_FAILURE() << "no menu item " << text.toStdString();
        return nullptr;
    }
    QStringList favorites;
    int favoritesChanged = 0;
};

// Runs fn on the favorites dialog once it is shown modally.
void WithFavoritesForm(std::function<void(TFavoritesForm&)> fn) {
    QTimer::singleShot(0, [fn] {
        auto* form = qobject_cast<TFavoritesForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        fn(*form);
    });
}

QPushButton* FormButton(TFavoritesForm& form, const QString& caption) {
    for (QPushButton* b : form.findChildren<QPushButton*>())
        if (b->text() == caption)
            return b;
    ADD_FAILURE() << "no button " << caption.toStdString();
    return nullptr;
}

void PressButton(TFavoritesForm& form, const QString& caption) {
    FormButton(form, caption)->click();
}

} // namespace

TEST_F(Favorites, WithoutAListOnlyTheFixedItemsShowDisabled) {
    ShowFolder(root);
    EXPECT_EQ(OpenMenu(),
              (QStringList{"(no favorites yet)", "-", "&Add current folder", "&Organize..."}));
    // Separators are passed over, since their enabled state means nothing to the user.
    for (QAction* a : Menu()->actions())
        EXPECT_FALSE(a->isEnabled() && !a->isSeparator()) << a->text().toStdString();
    EXPECT_TRUE(Menu()->isVisible());
}

TEST_F(Favorites, AddingTheCurrentFolderKeepsOneEntryPerFolder) {
    panel->SetFavorites(&favorites);
    OpenMenu();
    EXPECT_FALSE(Item("&Add current folder")->isEnabled()); // no folder yet
    EXPECT_FALSE(Item("&Organize...")->isEnabled());
    ShowFolder(root);
    OpenMenu();
    Item("&Add current folder")->trigger();
    // The folder is stored with its closing separator, as root is written.
    EXPECT_EQ(favorites, QStringList{root});
    EXPECT_EQ(favoritesChanged, 1);
    OpenMenu();
    Item("&Add current folder")->trigger();
    EXPECT_EQ(favorites, QStringList{root});

    // The same folder in other letter case or without the separator counts as present.
    for (const QString& entry : {root.toUpper(), root.chopped(1)}) {
        // The panel works on this very list, so the new content counts from the next opening.
        // root.chopped(1) is the same path without its last slash. The entry keeps its own
        // spelling and is not replaced by the panel's.
        favorites = QStringList{entry};
        OpenMenu();
        Item("&Add current folder")->trigger();
        EXPECT_EQ(favorites, QStringList{entry});
    }
    // Still 1: none of the three repeated adds reported a change.
    EXPECT_EQ(favoritesChanged, 1);
}

TEST_F(Favorites, EntriesShowAmpersandsCheckTheCurrentFolderAndGoThere) {
    ASSERT_TRUE(QDir(root).mkpath("Rock & Roll"));
    const QString rock = root + "Rock & Roll/";
    favorites = QStringList{root + "alpha", rock, root + "gone/"};
    panel->SetFavorites(&favorites);
    ShowFolder(root + "alpha/");
    const QStringList texts = OpenMenu();
    // A single ampersand in a menu text would turn into a shortcut mark, so the one in the folder
    // name is doubled for display. The stored entry keeps its single one.
    EXPECT_EQ(texts, (QStringList{root + "alpha", root + "Rock && Roll/", root + "gone/", "-",
                                  "&Add current folder", "&Organize..."}));
    // The entry has no closing separator while the folder was shown with one; they still count as
    // the same folder.
    EXPECT_TRUE(Item(root + "alpha")->isChecked());
    EXPECT_FALSE(Item(root + "Rock && Roll/")->isChecked());
    // Each entry carries its index in the favorites, so going there does not depend on the altered
    // text.
    EXPECT_EQ(Item(root + "Rock && Roll/")->data().toInt(), 1);

    Item(root + "Rock && Roll/")->trigger();
    WaitIdle();
    EXPECT_EQ(panel->Folder(), rock);
    OpenMenu();
    EXPECT_TRUE(Item(root + "Rock && Roll/")->isChecked()); // the mark follows the folder
    EXPECT_FALSE(Item(root + "alpha")->isChecked());

    TMessageBoxScript boxes;
    Item(root + "gone/")->trigger();
    WaitIdle();
    ASSERT_EQ(boxes.Texts().size(), 1);
    EXPECT_TRUE(boxes.Texts().first().startsWith("Folder not found:\r\n" + root + "gone/"));
    // A missing folder leaves the panel where it was.
    EXPECT_EQ(panel->Folder(), rock);
    EXPECT_EQ(favorites.size(), 3); // the entry stays until removed
}

TEST_F(Favorites, OrganizeReportsAChangeOnlyWhenTheListChanged) {
    favorites = QStringList{"/a/", "/b/", "/c/"};
    panel->SetFavorites(&favorites);
    // Set up before the trigger below, which does not return until the dialog is closed.
    WithFavoritesForm([](TFavoritesForm& form) {
        form.List->setCurrentRow(0);
        PressButton(form, "Move &down");
        PressButton(form, "OK");
    });
    OpenMenu();
    Item("&Organize...")->trigger();
    EXPECT_EQ(favorites, (QStringList{"/b/", "/a/", "/c/"}));
    EXPECT_EQ(favoritesChanged, 1);

    // OK without any edit must not be reported as a change.
    WithFavoritesForm([](TFavoritesForm& form) { PressButton(form, "OK"); });
    OpenMenu();
    Item("&Organize...")->trigger();
    EXPECT_EQ(favoritesChanged, 1);
}

// Removes from the end, then from the top, until nothing is left. From three entries, removing row
// 2 selects row 1; removing row 0 of the remaining two selects row 0 again, now "/b/".
TEST(FavoritesForm, RemovingSelectsTheNeighbourAndEmptyListsIgnoreTheButtons) {
    QStringList list{"/a/", "/b/", "/c/"};
    WithFavoritesForm([](TFavoritesForm& form) {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Favorite folders"));
        EXPECT_EQ(form.size(), QSize(520, 300));
        EXPECT_EQ(form.List->currentRow(), 0);
        EXPECT_EQ(FormButton(form, "OK")->geometry(), QRect(8, 130, 96, 28));
        EXPECT_TRUE(FormButton(form, "OK")->isDefault());
        form.List->setCurrentRow(2);
        PressButton(form, "&Remove"); // the last: the new last is selected
        EXPECT_EQ(form.Entries(), (QStringList{"/a/", "/b/"}));
        EXPECT_EQ(form.List->currentRow(), 1);
        form.List->setCurrentRow(0);
        PressButton(form, "&Remove");
        EXPECT_EQ(form.List->currentRow(), 0);
        PressButton(form, "&Remove");
        EXPECT_EQ(form.List->count(), 0);
        // With no entry there is nothing to act on, and the presses must pass without effect.
        for (const char* caption : {"&Remove", "Move &up", "Move &down"})
            PressButton(form, caption);
        EXPECT_EQ(form.List->count(), 0);
        PressButton(form, "OK");
    });
    // Emptying the list and pressing OK counts as a change like any other.
    EXPECT_TRUE(EditFavorites(list));
    EXPECT_TRUE(list.isEmpty());
}

// EditFavorites answers true only if the dialog was accepted and the order differs from the start.
// What counts is the result, not whether something was pressed along the way, and in every other
// case the caller's list stays as it was.
TEST(FavoritesForm, OrderMovedBackOrCancelledIsNoChange) {
    const QStringList start{"/a/", "/b/", "/c/"};
    const struct {
        const char* Name;
        std::function<void(TFavoritesForm&)> Drive;
        bool Changed;
        QStringList After;
    } cases[] = {
        {"moved and moved back",
         [](TFavoritesForm& f) {
             f.List->setCurrentRow(1);
             PressButton(f, "Move &up");
             EXPECT_EQ(f.Entries(), (QStringList{"/b/", "/a/", "/c/"}));
             EXPECT_EQ(f.List->currentRow(), 0);
             // Up in row 0 does nothing, so the single Down after it is enough to restore the
             // starting order.
             PressButton(f, "Move &up"); // already at the top
             PressButton(f, "Move &down");
             PressButton(f, "OK");
         },
         false, start},
        {"changed, then cancelled",
         [](TFavoritesForm& f) {
             PressButton(f, "&Remove");
             PressButton(f, "Cancel");
         },
         false, start},
        {"changed, then the window closed",
         [](TFavoritesForm& f) {
             PressButton(f, "&Remove");
             f.close();
         },
         false, start},
        {"moved to the end",
         [](TFavoritesForm& f) {
             // The dialog opens with row 0 selected and the selection moves along with the entry.
             // Two presses bring "/a/" to the end, and the third has no effect.
             PressButton(f, "Move &down");
             PressButton(f, "Move &down");
             PressButton(f, "Move &down");
             PressButton(f, "OK");
         },
         true, QStringList{"/b/", "/c/", "/a/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new copy for each case, so one case's result is not the next one's start.
        QStringList list = start;
        WithFavoritesForm(c.Drive);
        EXPECT_EQ(EditFavorites(list), c.Changed);
        EXPECT_EQ(list, c.After);
    }
}

TEST(FavoritesForm, SameFolderIgnoresAsciiCaseAndTheTrailingSeparator) {
    EXPECT_TRUE(SameFolder("/Music/Jazz", "/music/jazz/"));
    EXPECT_TRUE(SameFolder("C:\\Music\\", "c:\\music"));
    // A path that is merely the beginning of the other is a different folder.
    EXPECT_FALSE(SameFolder("/music/jazz", "/music/jaz"));
}
