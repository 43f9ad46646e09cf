#pragma once

#include <QString>

#include <optional>

namespace lisorel {

// The recognisers' own failures; each has the French text the reading screen shows.
enum class SpeechServiceError {
    permissionDenied,
    onDeviceRecognitionUnavailable,
    recognizerUnavailable,
    microphoneUnavailable,
    dictationDisabled,
};

QString speechServiceErrorText(SpeechServiceError error);

// A failure as the reading screen shows it and the audio probe reports it: a
// domain and a code for the journal, and a French description.
struct SpeechError {
    QString domain;
    int code = 0;
    QString description;

    // The domain of SpeechServiceError; the code is the case's position.
    static inline const QString serviceDomain = QStringLiteral("SpeechServiceError");
    // Errors of the recognition engines and of the capture.
    static inline const QString engineDomain = QStringLiteral("lisorel.speech.engine");
    static inline const QString audioDomain = QStringLiteral("lisorel.speech.audio");
    // The engine's recognition is switched off for good: listening ends.
    static constexpr int serviceOffCode = 201;

    static SpeechError of(SpeechServiceError error);
    static SpeechError engine(int code, const QString& description);
    static SpeechError audio(int code, const QString& description);

    // The SpeechServiceError case of this error, if it is one.
    std::optional<SpeechServiceError> serviceError() const;
    bool isServiceOff() const { return domain == engineDomain && code == serviceOffCode; }

    bool operator==(const SpeechError&) const = default;
};

// The first `count` user-perceived characters of a text (grapheme clusters);
// a shorter text whole.
QString firstCharacters(const QString& text, int count = 120);

} // namespace lisorel
