/*
 * Turns the settings into a stream target and starts, restarts or stops the client to match it.
 */
#include "StreamSettings.h"

#include "TremlowSettings.h"

TStreamTarget StreamTargetOf(const TTremlowSettings& settings) {
    TStreamTarget target;
    target.Host = settings.StreamHost.trimmed();
    target.Port = settings.StreamPort;
    target.Mount = settings.StreamMount.trimmed();
    // Trimming came first, so " live" becomes "/live"; an empty mount stays empty.
    if (!target.Mount.isEmpty() && !target.Mount.startsWith(u'/'))
        target.Mount.prepend(u'/');
    target.User = settings.StreamUser.trimmed();
    // Not trimmed, unlike the other texts: spaces can belong to a password.
    target.Password = settings.StreamPassword;
    target.Format = StreamFormatFromName(settings.StreamFormat);
    target.Bitrate = settings.StreamBitrate;
    target.Name = settings.StationName.trimmed();
    target.Description = settings.StationDescription.trimmed();
    target.Genre = settings.StationGenre.trimmed();
    target.Url = settings.StationUrl.trimmed();
    return target;
}

void ApplyStreamSettings(TStreamClient& client, const TTremlowSettings& settings) {
    if (!settings.StreamOn) {
        client.Stop();
        return;
    }
    // Tested after StreamOn, so a stream switched off reports no password problem.
    if (!settings.StreamPasswordProblem().isEmpty()) {
        client.StopWith(settings.StreamPasswordProblem());
        return;
    }
    const TStreamTarget target = StreamTargetOf(settings);
    // Equality covers every target field, so even a changed genre restarts the stream.
    if (client.IsRunning() && client.Target() == target)
        return;
    client.Start(target);
}
