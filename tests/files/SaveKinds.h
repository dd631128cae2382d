#pragma once

#include <QString>

#include <functional>
#include <vector>

// The file kinds of the crash test. Each kind writes a numbered version of its file and,
// reading a file back, tells which version it holds. A version is self-describing, so a
// file that mixes two versions or stops short is caught as torn.
struct TSaveKind {
    QString Name;     // the child's argument
    QString FileName; // inside the test folder
    // Writes version n; false when the save failed.
    std::function<bool(const QString& path, int n)> Save;
    // The version the file holds, or -1 with error set when it is not one complete version.
    std::function<int(const QString& path, QString& error)> Check;
};

// Every kind, in the order the child saves them.
const std::vector<TSaveKind>& SaveKinds();
const TSaveKind* FindSaveKind(const QString& name);
