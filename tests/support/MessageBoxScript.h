#pragma once

#include "MessageBoxes.h"

#include <QList>
#include <QStringList>

// Answers the message boxes shown while it lives and records every request.
// Answers are button captions, taken in order; with none left the box gets its
// escape button (the last button for OK-only boxes).
class TMessageBoxScript {
public:
    explicit TMessageBoxScript(QStringList answers = {});
    ~TMessageBoxScript();
    TMessageBoxScript(const TMessageBoxScript&) = delete;
    TMessageBoxScript& operator=(const TMessageBoxScript&) = delete;

    void Answer(const QString& caption) { mAnswers << caption; }
    const QList<TMessageRequest>& Shown() const { return mShown; }
    QStringList Texts() const;

private:
    QStringList mAnswers;
    QList<TMessageRequest> mShown;
    TMessageBoxHandler mPrevious;
};
