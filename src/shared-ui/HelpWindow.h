#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QTextBrowser;
class QUrl;

// A help file in a window of the program's own, for a desktop whose browser cannot show
// it: the file's HTML in a text browser whose links work (within the file, to the other
// help file beside it, and web addresses through the system), Back and Forward, and a
// search box with Find next. The text can be read line by line with the arrow keys.
class THelpWindow : public QDialog {
    Q_OBJECT

public:
    explicit THelpWindow(const QString& helpPath, QWidget* parent = nullptr);

    QTextBrowser* Browser() const { return mBrowser; }
    QLineEdit* SearchEdit() const { return mSearchEdit; }
    QPushButton* FindNextButton() const { return mFindNextButton; }
    // What the last search found or did not find.
    QLabel* FindResultLabel() const { return mFindResult; }

    // Selects the next place of the search text after the cursor, going round to the top
    // after the last; false when the text is not in the page.
    bool FindNext();

private:
    void FollowLink(const QUrl& link);
    void ShowFindResult(const QString& text);

    QTextBrowser* mBrowser = nullptr;
    QLineEdit* mSearchEdit = nullptr;
    QPushButton* mFindNextButton = nullptr;
    QLabel* mFindResult = nullptr;
};

// Shows the help file helpPath in its help window, one window per file (brought to the
// front when it is open already). The window belongs to the program's main window.
THelpWindow* ShowHelpWindow(const QString& helpPath);
