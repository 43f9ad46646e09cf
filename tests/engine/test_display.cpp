#include "enginefixture.h"

namespace lisorel::test {
namespace {

using DisplayTest = EngineTest;

TEST_F(DisplayTest, ThemeColours)
{
    engine().setCustomTextColor(QColor(Qt::red));
    engine().setCustomBackgroundColor(QColor(Qt::blue));
    struct Case {
        PrompterThemePreset preset;
        QColor background, text;
    };
    for (const Case& c : {Case{PrompterThemePreset::Dark, Qt::black, Qt::white},
                          Case{PrompterThemePreset::Light, Qt::white, Qt::black},
                          Case{PrompterThemePreset::ColorOnWhite, Qt::white, Qt::red},
                          Case{PrompterThemePreset::Custom, Qt::blue, Qt::red}}) {
        engine().setThemePreset(c.preset);
        EXPECT_EQ(engine().themeColors(), std::make_pair(c.background, c.text)) << themeRawValue(c.preset).toStdString();
    }
}

TEST_F(DisplayTest, ColouringOptionsFollowTheSettingsAndTheBackground)
{
    engine().setBoldWeight(2);
    engine().setBoldTint(QStringLiteral("#ff8800"));
    engine().setKeepTextColors(true);
    engine().setSpeakerColors(false);
    engine().setSpeakerColor(QStringLiteral("Marie"), QStringLiteral("#123456"));
    TextColoring::Options options = engine().coloringOptions();
    EXPECT_EQ(options.boldWeight, 2);
    EXPECT_EQ(options.boldTint, QStringLiteral("#ff8800"));
    EXPECT_TRUE(options.keepTextColors);
    EXPECT_FALSE(options.speakerColors);
    EXPECT_EQ(options.speakerOwn.value(QStringLiteral("marie")), QStringLiteral("#123456"));
    EXPECT_TRUE(options.darkBackground);

    engine().setThemePreset(PrompterThemePreset::Light);
    EXPECT_FALSE(engine().coloringOptions().darkBackground);
    engine().setThemePreset(PrompterThemePreset::Custom);
    struct Case {
        double grey;
        bool dark;
    };
    for (const Case& c : {Case{0.5, true}, Case{0.6, false}, Case{0.55, false}, Case{0.549, true}}) {
        // Through the store, as a custom background comes back after a restart.
        defaults.setValue(QStringLiteral("prompter.customBackground"), QJsonArray{c.grey, c.grey, c.grey});
        engine().setCustomBackgroundColor(*PrompterEngine::loadStoredColor(defaults, QStringLiteral("prompter.customBackground")));
        EXPECT_EQ(engine().coloringOptions().darkBackground, c.dark) << c.grey;
    }
}

TEST_F(DisplayTest, SpeakerColoursAreKeyedByTheLowerCaseName)
{
    QSignalSpy changed(&engine(), &PrompterEngine::speakerOwnChanged);
    engine().setSpeakerColor(QStringLiteral("JeAn"), QStringLiteral("#00ff00"));
    EXPECT_EQ(engine().speakerOwn(), (SpeakerColorMap{{QStringLiteral("jean"), QStringLiteral("#00ff00")}}));
    EXPECT_EQ(defaults.object(QStringLiteral("prompter.speakerOwn")),
              (QJsonObject{{QStringLiteral("jean"), QStringLiteral("#00ff00")}}));
    engine().setSpeakerColor(QStringLiteral("JEAN"), std::nullopt);
    EXPECT_TRUE(engine().speakerOwn().isEmpty());
    EXPECT_EQ(defaults.object(QStringLiteral("prompter.speakerOwn")), QJsonObject{});
    // Removing what is not there still tells the observers.
    engine().setSpeakerColor(QStringLiteral("Paul"), std::nullopt);
    EXPECT_EQ(changed.count(), 3);
}

class OwnLineTest : public EngineTest {
protected:
    void loadDialogue(const QString& text, double readingWord = 0)
    {
        const int lines = int(text.count(QLatin1Char('\n'))) + 1;
        std::vector<double> tops;
        for (int l = 0; l < lines; ++l)
            tops.push_back(80.0 * l);
        geometry.setText(text, tops);
        engine().load(ScriptDocument::make(QStringLiteral("Dialogue"), clock.now()), text);
        engine().tick(0, clock.mediaTime());
        engine().setOffset(engine().offsetForWord(readingWord));
    }
};

const QString kDialogue = QStringLiteral(
    "MARIE : Bonjour à toi.\n"
    "PAUL : Salut Marie, comment vas-tu ce matin ?\n"
    "MARIE : Très bien merci.\n"
    "PAUL : un deux trois quatre cinq six sept huit neuf dix onze douze treize quatorze quinze seize");

TEST_F(OwnLineTest, PointsAtTheFirstSpokenWordOfTheNextOwnLine)
{
    loadDialogue(kDialogue);
    ASSERT_EQ(engine().speakers().size(), 2u);
    engine().setMeSpeaker(QStringLiteral("paul"));
    const std::optional<OwnLine> next = engine().nextOwnLine();
    ASSERT_TRUE(next);
    EXPECT_EQ(engine().wordTexts()[next->firstWord], QStringLiteral("Salut"));
    EXPECT_EQ(next->preview, QStringLiteral("Salut Marie, comment vas-tu ce matin ?…"));

    // Reading Marie's second line, Paul's last line is next: 14 words at most.
    loadDialogue(kDialogue, 15);
    const std::optional<OwnLine> last = engine().nextOwnLine();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->preview,
              QStringLiteral("un deux trois quatre cinq six sept huit neuf dix onze douze treize quatorze…"));
}

TEST_F(OwnLineTest, NoneInTheseCases)
{
    loadDialogue(kDialogue);
    engine().setMeSpeaker(QStringLiteral("marie")); // reading her own line already
    EXPECT_FALSE(engine().nextOwnLine());
    engine().setMeSpeaker(QStringLiteral("jeanne")); // nobody of that name
    EXPECT_FALSE(engine().nextOwnLine());
    engine().setMeSpeaker(QString());
    EXPECT_FALSE(engine().nextOwnLine());

    // One speaker only.
    loadDialogue(QStringLiteral("MARIE : Bonjour.\nEt la suite du texte."));
    engine().setMeSpeaker(QStringLiteral("marie"));
    EXPECT_FALSE(engine().nextOwnLine());

    // The next own line is a label alone at the end.
    loadDialogue(QStringLiteral("MARIE : Bonjour.\nPAUL : Salut.\nMARIE :"), 4);
    EXPECT_FALSE(engine().nextOwnLine());
}

TEST_F(DisplayTest, MatchedWordTextAndTimedPace)
{
    // Lines of 5 words, 125 points apart: 25 points a word.
    std::vector<double> tops;
    for (int l = 0; l < 40; ++l)
        tops.push_back(125.0 * l);
    loadTable(std::vector<int>(40, 5), tops);
    engine().tick(0, clock.mediaTime());
    engine().setMatchedWordIndex(3);
    EXPECT_EQ(engine().matchedWordText(), QStringLiteral("mot3"));
    engine().setMatchedWordIndex(-1);
    EXPECT_FALSE(engine().matchedWordText());
    engine().setMatchedWordIndex(200);
    EXPECT_FALSE(engine().matchedWordText());

    engine().setSpeed(50);
    EXPECT_DOUBLE_EQ(engine().timedWordsPerSecond(), 2);
    // Under one point a word the speed itself is the pace.
    loadTable({60, 60}, {0, 30});
    engine().tick(0, clock.mediaTime());
    engine().setSpeed(50);
    EXPECT_DOUBLE_EQ(engine().timedWordsPerSecond(), 50);
}

} // namespace
} // namespace lisorel::test
