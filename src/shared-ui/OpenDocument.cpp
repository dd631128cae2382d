#include "OpenDocument.h"

#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

namespace {

TOpenDocumentHandler& Handler() {
    static TOpenDocumentHandler handler;
    return handler;
}

// Runs "$@" in the background and ends with its exit status if it ends within the wait,
// else with 0 while the program runs on (a viewer that stays open has done its job). The
// program's parent is this shell, so ending the shell never ends the program.
const char* const WatchScript = R"sh(
"$@" &
program=$!
trap 'exit 0' USR1
(sleep 3; kill -USR1 $$) 2>/dev/null &
watch=$!
wait "$program"
status=$?
kill "$watch" 2>/dev/null
exit "$status"
)sh";

QString Quoted(const QString& text) {
    return u'"' + text + u'"';
}

} // namespace

TOpenDocumentHandler SetOpenDocumentHandler(TOpenDocumentHandler handler) {
    TOpenDocumentHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}

bool OpenDocument(const QUrl& url) {
    if (Handler())
        return Handler()(url);
    return QDesktopServices::openUrl(url);
}

void StartProgramOrElse(const QString& program, const QStringList& arguments, QObject* context,
                        TShowFailed onFailure) {
    auto* watch = new QProcess(context);
    // The program gets the program's own input and output, as a detached one would.
    watch->setProcessChannelMode(QProcess::ForwardedChannels);
    watch->setStandardInputFile(QProcess::nullDevice());
    watch->setProgram(QStringLiteral("/bin/sh"));
    watch->setArguments(QStringList{QStringLiteral("-c"), QString::fromUtf8(WatchScript),
                                    QStringLiteral("sh"), program} +
                        arguments);
    const QString what = QStringLiteral("Start ") + Quoted(program) + QStringLiteral(": ");
    const QPointer<QObject> alive(context);
    QObject::connect(watch, &QProcess::finished, watch,
                     [watch, what, onFailure, alive](int exitCode, QProcess::ExitStatus status) {
                         watch->deleteLater();
                         if (!alive || (status == QProcess::NormalExit && exitCode == 0))
                             return;
                         QString reason;
                         if (status != QProcess::NormalExit)
                             reason = QStringLiteral("it was ended");
                         else if (exitCode == 126 || exitCode == 127)
                             reason = QStringLiteral("it is not a program that can be started");
                         else
                             reason = QStringLiteral("it ended with exit code %1").arg(exitCode);
                         onFailure(what + reason);
                     });
    QObject::connect(watch, &QProcess::errorOccurred, watch,
                     [watch, what, onFailure, alive](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;
                         watch->deleteLater();
                         if (alive)
                             onFailure(what + watch->errorString());
                     });
    watch->start();
}

void OpenDocumentOrElse(const QUrl& url, QObject* context, TShowFailed onFailure) {
    const QString what = QStringLiteral("Open ") +
                         Quoted(url.isLocalFile() ? url.toLocalFile() : url.toString()) +
                         QStringLiteral(": ");
    const QString refused = what + QStringLiteral("no application to open it could be started");
    if (Handler()) {
        if (!Handler()(url))
            onFailure(refused);
        return;
    }
    // xdg-open is what Qt itself starts on a Linux desktop; run so, its failure is seen.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        if (!QDesktopServices::openUrl(url))
            onFailure(refused);
        return;
    }
    StartProgramOrElse(opener, {url.toString(QUrl::FullyEncoded)}, context,
                       [onFailure, refused](const QString& reason) {
                           Q_UNUSED(reason)
                           onFailure(refused);
                       });
}
