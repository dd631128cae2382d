#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QListWidget;

// Two favorite entries name the same folder: they are equal ignoring ASCII case once
// each ends with a separator.
bool SameFolder(const QString& a, const QString& b);

// The dialog in which the operator removes and reorders the favorite folders.
class TFavoritesForm : public QDialog {
    Q_OBJECT

public:
    // Built without a parent, filled with a copy of entries, the first one selected.
    explicit TFavoritesForm(const QStringList& entries);

    // The entries as the dialog shows them now.
    QStringList Entries() const;

    QListWidget* List = nullptr;
};

// Runs TFavoritesForm modally on list. True only when OK was pressed and the entries
// differ from the list's; the list's entries are then replaced by the dialog's.
bool EditFavorites(QStringList& list);
