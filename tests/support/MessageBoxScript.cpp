/*
 * Stands in for the message box handler: each request is recorded, then answered with the index of
 * the button whose caption comes next in the script.
 */
#include "MessageBoxScript.h"

#include <gtest/gtest.h>

namespace {

// Lets an answer "Yes" match a button "&Yes".
QString WithoutAccelerator(QString caption) {
    return caption.remove(u'&');
}

} // namespace

TMessageBoxScript::TMessageBoxScript(QStringList answers)
    : mAnswers(std::move(answers)) {
    mPrevious = SetMessageBoxHandler([this](const TMessageRequest& request) {
        mShown << request;
        if (mAnswers.isEmpty())
            return request.EscapeButton;
        // The answer is used up even if no button matches; the test then fails and the box gets
        // its escape button.
        const QString wanted = WithoutAccelerator(mAnswers.takeFirst());
        for (int i = 0; i < request.Buttons.size(); ++i)
            if (WithoutAccelerator(request.Buttons[i]) == wanted)
                return i;
        ADD_FAILURE() << "no button " << wanted.toStdString() << " in box "
                      << request.Text.toStdString();
        return request.EscapeButton;
    });
}

TMessageBoxScript::~TMessageBoxScript() {
    SetMessageBoxHandler(std::move(mPrevious));
}

QStringList TMessageBoxScript::Texts() const {
    QStringList texts;
    for (const auto& r : mShown)
        texts << r.Text;
    return texts;
}
