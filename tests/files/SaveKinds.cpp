/*
 * Writes and verifies numbered versions of the settings, layout and playlist files. The contents
 * follow from the version number n by fixed rules, so a check can read n back from one place in
 * the file, work out what that version must hold and compare. A mismatch, like a failed load, ends
 * in -1 with the error text set. Versions therefore have to run from 0 upward, or a good file
 * could look like a failure. Callers reach the save and check functions in pairs through the table
 * at the end.
 */
#include "SaveKinds.h"

#include "LayoutFile.h"
#include "RplFile.h"
#include "TremlowSettings.h"

#include <QFile>

namespace {

// Version n of the playlist: 1 + n % 7 groups, group k holding 3 + (n + k) % 5 files.
QString PlaylistPath(int n, int group, int file) {
    // CheckPlaylist finds n again in the second folder of this path, so a change to the pattern
    // needs the same change there.
    return QStringLiteral("/media/gen%1/group%2/file%3.mp3").arg(n).arg(group).arg(file);
}

bool SavePlaylist(const QString& path, int n) {
    TRplFile playlist;
    // For n = 12 this gives 1 + 12 % 7 = 6 groups; group 0 gets 3 + 12 % 5 = 5 files and group 4
    // gets 3 + 16 % 5 = 4.
    for (int k = 0; k < 1 + n % 7; ++k) {
        TRplGroup* group = playlist.AddGroup();
        for (int j = 0; j < 3 + (n + k) % 5; ++j)
            group->Add(PlaylistPath(n, k, j));
    }
    return playlist.SaveToFile(path);
}

int CheckPlaylist(const QString& path, QString& error) {
    TRplFile playlist;
    if (!playlist.LoadFromFile(path)) {
        error = playlist.LastError();
        return -1;
    }
    // A load that succeeds with warnings still counts as a damaged file.
    if (!playlist.Warnings().isEmpty()) {
        error = playlist.Warnings().join(u'\n');
        return -1;
    }
    const QString first = playlist.GroupCount() > 0 && playlist.Group(0)->Count() > 0
                              ? playlist.Group(0)->Item(0)->FileName
                              : QString();
    // Section 0 is the empty part before the first slash, so "/media/gen12/group0/file0.mp3" gives
    // "gen12" and mid(3) leaves 12. With no path n becomes 0, and an empty playlist then fails
    // below because version 0 has one group.
    const int n = first.section(u'/', 2, 2).mid(3).toInt();
    bool same = playlist.GroupCount() == 1 + n % 7;
    for (int k = 0; same && k < playlist.GroupCount(); ++k) {
        const TRplGroup* group = playlist.Group(k);
        same = group->GroupNumber == k + 1 && group->Count() == 3 + (n + k) % 5;
        for (int j = 0; same && j < group->Count(); ++j)
            same = group->Item(j)->FileName == PlaylistPath(n, k, j);
    }
    if (!same) {
        error = QStringLiteral("the groups are not those of version %1").arg(n);
        return -1;
    }
    return n;
}

// Version n of the settings: values and 1 + n % 4 favorites that all carry n.
void FillSettings(TTremlowSettings& settings, int n) {
    settings.WaveDir = QStringLiteral("/audio/gen%1").arg(n);
    settings.WindowLeft = n;
    settings.Logging = n % 2 == 1;
    settings.Descriptions[csCart2] = QStringLiteral("version %1").arg(n);
    // SaveSettings passes settings that already hold the file's list; without the clear the new
    // entries would be added to it.
    settings.Favorites.clear();
    for (int k = 0; k < 1 + n % 4; ++k)
        settings.Favorites << QStringLiteral("/favorites/gen%1/%2").arg(n).arg(k);
}

bool SaveSettings(const QString& path, int n) {
    TTremlowSettings settings;
    settings.LoadFromFile(path);
    FillSettings(settings, n);
    return settings.SaveToFile(path);
}

int CheckSettings(const QString& path, QString& error) {
    TTremlowSettings loaded;
    if (!loaded.LoadFromFile(path)) {
        error = loaded.LastError();
        return -1;
    }
    // A missing file loads as defaults with WindowLeft -1. Version -1 would need the WaveDir
    // "/audio/gen-1", so that case ends as a mismatch too.
    const int n = loaded.WindowLeft;
    TTremlowSettings expected;
    FillSettings(expected, n);
    if (loaded.WaveDir != expected.WaveDir || loaded.Logging != expected.Logging ||
        loaded.Descriptions != expected.Descriptions || loaded.Favorites != expected.Favorites) {
        error = QStringLiteral("the values are not those of version %1").arg(n);
        return -1;
    }
    return n;
}

// Version n of the layout: every field and 1 + (n + k) % 4 files in cart k carry n.
void FillLayout(TTremlowLayout& layout, int n) {
    layout.RotaplayFile = QStringLiteral("/playlists/gen%1.rpl").arg(n);
    layout.GroupNumber = n;
    for (const TCartSlot slot : AllCartSlots) {
        // The remainder keeps volumes within 0 to 100: n = 99 with slot value 1 gives 106 % 101 =
        // 5.
        layout.SetVolume(slot, (n + 7 * slot) % 101);
        for (int j = 0; j < 1 + (n + slot) % 4; ++j)
            layout.Cart(slot).Add(
                QStringLiteral("/layout/gen%1/cart%2/file%3.mp3").arg(n).arg(slot).arg(j));
    }
    layout.IsPlaying = n % 2 == 1;
    layout.ActiveCart = static_cast<TCartSlot>(n % CartSlotCount);
    layout.ActiveFile = 0;
    // The half is exact in binary, so CheckLayout can compare positions without a tolerance;
    // version 1234 gives 234.5.
    layout.FilePosition = n % 1000 + 0.5;
    layout.AutoSequence = n % 3 == 1;
}

bool SaveLayout(const QString& path, int n) {
    TTremlowLayout layout;
    FillLayout(layout, n);
    return layout.SaveToFile(path);
}

int CheckLayout(const QString& path, QString& error) {
    TTremlowLayout loaded;
    if (!loaded.LoadFromFile(path)) {
        error = loaded.LastError();
        return -1;
    }
    const int n = loaded.GroupNumber;
    TTremlowLayout expected;
    FillLayout(expected, n);
    bool same =
        loaded.RotaplayFile == expected.RotaplayFile && loaded.IsPlaying == expected.IsPlaying &&
        loaded.ActiveCart == expected.ActiveCart && loaded.ActiveFile == expected.ActiveFile &&
        loaded.FilePosition == expected.FilePosition &&
        loaded.AutoSequence == expected.AutoSequence;
    for (const TCartSlot slot : AllCartSlots) {
        // Counts are compared before items, so the loop below never asks expected for an index it
        // lacks.
        same = same && loaded.Volume(slot) == expected.Volume(slot) &&
               loaded.Cart(slot).Count() == expected.Cart(slot).Count();
        for (int j = 0; same && j < loaded.Cart(slot).Count(); ++j)
            same = loaded.Cart(slot).Item(j)->FileName == expected.Cart(slot).Item(j)->FileName;
    }
    // The last line is whole too: a layout has no end marker of its own.
    QFile file(path);
    const QByteArray last =
        QByteArrayLiteral("\r\nAutoSequence=") + (expected.AutoSequence ? "1" : "0") + "\r\n";
    same = same && file.open(QIODevice::ReadOnly) && file.readAll().endsWith(last);
    if (!same) {
        error = QStringLiteral("the layout is not that of version %1").arg(n);
        return -1;
    }
    return n;
}

} // namespace

const std::vector<TSaveKind>& SaveKinds() {
    // Built once on the first call and kept until the program ends, so the pointers FindSaveKind
    // returns stay valid.
    static const std::vector<TSaveKind> kinds = {
        {QStringLiteral("settings"), QStringLiteral("Tremlow.ini"), SaveSettings, CheckSettings},
        {QStringLiteral("layout"), QStringLiteral("~AUTOSAV.LYT"), SaveLayout, CheckLayout},
        {QStringLiteral("playlist"), QStringLiteral("playlist.rpl"), SavePlaylist, CheckPlaylist},
    };
    return kinds;
}

const TSaveKind* FindSaveKind(const QString& name) {
    // The name must match exactly, including case; an unknown name gives nullptr.
    for (const TSaveKind& kind : SaveKinds())
        if (kind.Name == name)
            return &kind;
    return nullptr;
}
