/*
 * Builds the error values of the speech code and cuts text to a number of visible characters. An
 * error is told apart by its domain first and its code second: of() stores the position of an enum
 * case as the code, and serviceError() turns it back.
 */
#include "speech/speecherror.h"

#include <QTextBoundaryFinder>

namespace lisorel {

QString speechServiceErrorText(SpeechServiceError error)
{
    switch (error) {
    case SpeechServiceError::permissionDenied:
        return QStringLiteral("Micro ou reconnaissance vocale refusés. Autorise le micro dans les réglages du son de "
                              "ton bureau (PulseAudio).");
    case SpeechServiceError::onDeviceRecognitionUnavailable:
        return QStringLiteral("La reconnaissance vocale hors ligne n'est pas disponible pour le français sur cet appareil.");
    case SpeechServiceError::recognizerUnavailable:
        return QStringLiteral("Le moteur de reconnaissance vocale n'est pas disponible pour le moment.");
    case SpeechServiceError::microphoneUnavailable:
        return QStringLiteral("Aucun micro disponible pour le moment.");
    case SpeechServiceError::dictationDisabled:
        return QStringLiteral("Le suivi vocal a besoin de la reconnaissance vocale, qui s'est coupée. Vérifie que "
                              "PocketSphinx ou Vosk est bien installé, puis relance le mode vocal.");
    }
    // Reached only by a value outside the enum; with no default label, compilers can warn about a
    // case left out above.
    return {};
}

SpeechError SpeechError::of(SpeechServiceError error)
{
    return SpeechError{serviceDomain, int(error), speechServiceErrorText(error)};
}

SpeechError SpeechError::engine(int code, const QString& description)
{
    return SpeechError{engineDomain, code, description};
}

SpeechError SpeechError::audio(int code, const QString& description)
{
    return SpeechError{audioDomain, code, description};
}

std::optional<SpeechServiceError> SpeechError::serviceError() const
{
    // Codes 0 to 4 are cases, so -1 and 5 give nothing, as does a 3 from the engine's domain. The
    // upper bound names the last case and must follow when one is added after it.
    if (domain != serviceDomain || code < 0 || code > int(SpeechServiceError::dictationDisabled))
        return std::nullopt;
    return SpeechServiceError(code);
}

QString firstCharacters(const QString& text, int count)
{
    if (count <= 0)
        return {};
    // Counting QChars could split a character: for "e", a combining accent and "a", a count of 1
    // stops at position 2 and keeps the accent.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int taken = 0;
    while (finder.toNextBoundary() >= 0) {
        if (++taken == count)
            return text.left(finder.position());
    }
    return text;
}

} // namespace lisorel
