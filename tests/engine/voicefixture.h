#pragma once

#include "enginefixture.h"
#include "support/readingscripts.h"

#include "alignment/alignmentengine.h"
#include "engine/promptertextcontroller.h"

namespace lisorel::test {

// An engine reading a script of distinct words laid out `perLine` to a line,
// lines 80 points apart, in 64-point type.
class VoiceTest : public EngineTest {
protected:
    // `gap`: extra points above each line after the first (a paragraph break).
    void loadWords(int count, int perLine = 5, double gap = 0)
    {
        const QStringList all = distinctWords();
        QString text;
        std::vector<double> tops;
        for (int i = 0; i < count; ++i) {
            if (i % perLine == 0) {
                if (i > 0)
                    text += QLatin1Char('\n');
                tops.push_back(tops.empty() ? 0 : tops.back() + 80 + gap);
            } else {
                text += QLatin1Char(' ');
            }
            text += all[i % all.size()];
        }
        geometry.setText(text, tops);
        ScriptDocument document = ScriptDocument::make(QStringLiteral("Essai"), clock.now());
        engine().load(document, geometry.text);
        // The controller holds the text too, for the recognised word's colour;
        // the table stands in for its layout.
        engine().textController().update(std::make_shared<const AttributedText>(AttributedText::plain(geometry.text)),
                                          700, Qt::white, TextColoring::Options{}, 64);
        frame(0);
    }
    void startVoice()
    {
        PrompterEngineTestAccess::setRunning(engine(), true);
        engine().toggleVoice();
    }
    // The script's words from..to (inclusive), as a recogniser writes them.
    QString words(int from, int to) const
    {
        QStringList picked;
        for (int i = from; i <= to; ++i)
            picked.push_back(m_engine->words()[std::size_t(i)].text);
        return picked.join(QLatin1Char(' '));
    }
    void frame(double dt)
    {
        clock.advance(dt);
        engine().tick(dt, clock.mediaTime());
    }
    // Frames at 60 a second for `seconds`.
    void run(double seconds)
    {
        for (int i = 0; i < int(std::lround(seconds * 60)); ++i)
            frame(1.0 / 60);
    }
    // The offset that brings word i's line under the reading line.
    double lineOffset(int word) const { return *m_engine->geometry().readingOffset(word); }
    VoiceTracking& voice() { return PrompterEngineTestAccess::voice(engine()); }
};

} // namespace lisorel::test
