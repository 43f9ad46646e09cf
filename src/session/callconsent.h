#pragma once

#include "base/defaults.h"

#include <QLatin1StringView>
#include <QString>
#include <QUrl>

#include <optional>

namespace lisorel {

// Whether the call page of a relay may use the camera and the microphone. The
// user answers once per relay origin (scheme, host and port) before its first
// call; the answer is kept in the user defaults.
class CallCaptureConsent {
public:
    // An object whose names are origins and whose values are the answers.
    static constexpr QLatin1StringView kAnswersKey{"call.captureAnswers"};

    explicit CallCaptureConsent(Defaults& defaults) : m_defaults(defaults) {}

    // "https://relais.exemple:443": the origin of `url`, with its port; empty for
    // an address that has none (no scheme or no host).
    static QString originText(const QUrl& url);
    // None while the user has not answered for that origin.
    std::optional<bool> answer(const QUrl& url) const;
    void setAnswer(const QUrl& url, bool granted);

private:
    Defaults& m_defaults;
};

} // namespace lisorel
