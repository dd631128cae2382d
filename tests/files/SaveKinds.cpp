#include "SaveKinds.h"

#include "RplFile.h"
#include "TremlowSettings.h"

namespace {

// Version n of the playlist: 1 + n % 7 groups, group k holding 3 + (n + k) % 5 files.
QString PlaylistPath(int n, int group, int file) {
    return QStringLiteral("/media/gen%1/group%2/file%3.mp3").arg(n).arg(group).arg(file);
}

bool SavePlaylist(const QString& path, int n) {
    TRplFile playlist;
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
    if (!playlist.Warnings().isEmpty()) {
        error = playlist.Warnings().join(u'\n');
        return -1;
    }
    const QString first = playlist.GroupCount() > 0 && playlist.Group(0)->Count() > 0
                              ? playlist.Group(0)->Item(0)->FileName
                              : QString();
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

} // namespace

const std::vector<TSaveKind>& SaveKinds() {
    static const std::vector<TSaveKind> kinds = {
        {QStringLiteral("settings"), QStringLiteral("Tremlow.ini"), SaveSettings, CheckSettings},
        {QStringLiteral("playlist"), QStringLiteral("playlist.rpl"), SavePlaylist, CheckPlaylist},
    };
    return kinds;
}

const TSaveKind* FindSaveKind(const QString& name) {
    for (const TSaveKind& kind : SaveKinds())
        if (kind.Name == name)
            return &kind;
    return nullptr;
}
