#pragma once

#include "engine/prompterengine.h"
#include "engine/textgeometry.h"
#include "journal/sessionjournal.h"
#include "support/enginetestservices.h"
#include "support/testsupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace lisorel::test {

// A laid-out text given as a table: each line's words and its top. Words are
// "mot<i>" separated by spaces, lines by "\n"; a word's top is its line's.
class TableGeometry final : public TextGeometry {
public:
    TableGeometry() = default;
    TableGeometry(const std::vector<int>& wordsPerLine, const std::vector<double>& lineTops, double lineHeight = 80)
    {
        setLines(wordsPerLine, lineTops, lineHeight);
    }

    void setLines(const std::vector<int>& wordsPerLine, const std::vector<double>& lineTops, double lineHeight = 80)
    {
        QString built;
        int word = 0;
        for (std::size_t l = 0; l < wordsPerLine.size(); ++l) {
            if (l > 0)
                built += QLatin1Char('\n');
            for (int w = 0; w < wordsPerLine[l]; ++w) {
                if (w > 0)
                    built += QLatin1Char(' ');
                built += QStringLiteral("mot%1").arg(word++);
            }
        }
        setText(built, lineTops, lineHeight);
    }

    // Lays `text` out with one line per text line ("\n"), at the given tops.
    void setText(const QString& laidOutText, const std::vector<double>& lineTops, double lineHeight = 80)
    {
        text = laidOutText;
        tops.clear();
        lines.clear();
        const std::vector<ScriptWord> words = ScriptWord::tokenize(text);
        std::vector<double> widths(lineTops.size(), 0);
        for (const ScriptWord& word : words) {
            const std::size_t line = std::size_t(text.left(word.start).count(QLatin1Char('\n')));
            tops[word.start] = lineTops.at(line);
            widths[line] += 10.0 * word.length();
        }
        for (std::size_t l = 0; l < lineTops.size(); ++l)
            lines.push_back(MinimapLine{lineTops[l], lineHeight, 0, widths[l]});
        height = lineTops.empty() ? 0 : lineTops.back() + lineHeight;
        ++version;
    }

    std::optional<double> yPosition(int start, int length) const override
    {
        // As a real layout, any range of the text laid out has a top: that of
        // the line it starts on.
        if (!laidOut || length <= 0 || start < 0 || start >= text.size())
            return std::nullopt;
        auto it = tops.upper_bound(start);
        if (it == tops.begin())
            return std::nullopt;
        return (--it)->second;
    }
    std::vector<MinimapLine> lineFragments() const override { return laidOut ? lines : std::vector<MinimapLine>{}; }
    double usedHeight() const override { return laidOut ? height : 0; }
    int textVersion() const override { return laidOut ? version : 0; }

    QString text;
    std::map<int, double> tops; // by word start
    std::vector<MinimapLine> lines;
    double height = 0;
    int version = 0;
    bool laidOut = true;
};

// An engine on manual time, memory defaults, a fake frame clock and a table geometry.
class EngineTest : public ::testing::Test, protected EngineTestServices {
protected:
    PrompterEngine& engine()
    {
        if (!m_engine)
            m_engine = makeEngine(&geometry);
        return *m_engine;
    }

    // Loads the table's text with the given reading settings.
    void loadTable(const std::vector<int>& wordsPerLine, const std::vector<double>& lineTops, double fontSize = 64,
                   const QString& title = QStringLiteral("Essai"))
    {
        geometry.setLines(wordsPerLine, lineTops);
        ScriptDocument document = ScriptDocument::make(title, clock.now());
        document.fontSize = fontSize;
        engine().load(document, geometry.text);
    }

    // 100 lines of 5 words, 80 points apart (words 0 … 499, 8000 points of
    // text), measured by a first frame.
    void loadHundredLines(const QString& title = QStringLiteral("Essai"))
    {
        std::vector<double> tops;
        for (int l = 0; l < 100; ++l)
            tops.push_back(80.0 * l);
        loadTable(std::vector<int>(100, 5), tops, 64, title);
        engine().tick(0, clock.mediaTime());
    }

    // A journal on the test's clock, installed in the engine.
    SessionJournal& installJournal()
    {
        auto journal = std::make_shared<SessionJournal>(QJsonObject{}, services(), folder.path());
        engine().setJournal(journal);
        return *journal;
    }

    // The journal's events of one kind, without their times.
    std::vector<QJsonArray> events(const QString& kind)
    {
        std::vector<QJsonArray> found;
        if (!engine().journal())
            return found;
        for (const QJsonValue& value : engine().journal()->payload().value(QStringLiteral("events")).toArray()) {
            QJsonArray event = value.toArray();
            if (event.at(1).toString() != kind)
                continue;
            event.removeFirst();
            event.removeFirst();
            found.push_back(event);
        }
        return found;
    }

    TableGeometry geometry;
    TempFolder folder;
    std::unique_ptr<PrompterEngine> m_engine;
};

} // namespace lisorel::test
