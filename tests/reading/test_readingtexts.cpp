/*
 * Checks the French wording, colours and layout choices of the reading screen as plain function
 * calls, with no window and no engine. The first test covers toasts and the roster text, the
 * second the playback label, voice chip, badge and cue. The toolbar tests build the groups of
 * buttons from a state value and then choose a row layout from widths. Nothing is shared between
 * tests, so the expected strings here are the exact wording that must change along with the
 * functions.
 */
#include "reading/readingtexts.h"
#include "reading/readingtoolbar.h"
#include "session/sharedsession.h"

#include <gtest/gtest.h>

namespace lisorel::test {
namespace {

TEST(ReadingTextsTest, ToastsOfPeersSpeakersAndTemoin)
{
    // An empty name falls back to "L'autre", while a given name is put in as it is.
    const QString marie = QStringLiteral("Marie");
    EXPECT_EQ(remoteEditToast(QString(), EditPlace::Here), QStringLiteral("✏️ L'autre a modifié le texte"));
    EXPECT_EQ(remoteEditToast(marie, EditPlace::Formatting), QStringLiteral("✏️ Marie a changé la mise en forme"));
    EXPECT_EQ(remoteEditToast(marie, EditPlace::Above), QStringLiteral("✏️ Marie a modifié le texte (plus haut)"));
    EXPECT_EQ(remoteEditToast(marie, EditPlace::Below), QStringLiteral("✏️ Marie a modifié le texte (plus bas)"));

    // Nobody named while only this computer's own answer is awaited; a blank name is someone.
    for (const auto& [names, toast] : std::vector<std::pair<QStringList, QString>>{
             {{QStringLiteral("Anne"), QStringLiteral("Paul")},
              QStringLiteral("⏺ En attente d'Anne, Paul (autorisation caméra et micro)…")},
             {{QStringLiteral("Paul")}, QStringLiteral("⏺ En attente de Paul (autorisation caméra et micro)…")},
             {{QStringLiteral(" ")}, QStringLiteral("⏺ En attente de quelqu'un (autorisation caméra et micro)…")},
             {{}, QString()}})
        EXPECT_EQ(recordWaitingToast(names), toast);

    // The chosen name is matched without regard to case, accents included: "éric" finds "ÉRIC" and
    // the toast shows the listed spelling. A name that is not in the list is shown as it was
    // given.
    const std::vector<QString> speakers{QStringLiteral("ÉRIC"), QStringLiteral("Zoé")};
    EXPECT_EQ(speakerChoiceToast(QString(), speakers), QStringLiteral("🎭 Pas d'annonce de réplique"));
    EXPECT_EQ(speakerChoiceToast(QStringLiteral("éric"), speakers),
              QStringLiteral("🎭 Tu es ÉRIC : ta prochaine réplique s'affichera en bas"));
    EXPECT_EQ(speakerChoiceToast(QStringLiteral("inconnu"), speakers),
              QStringLiteral("🎭 Tu es inconnu : ta prochaine réplique s'affichera en bas"));

    EXPECT_EQ(SharedSession::temoinTakenText(marie), QStringLiteral("🎞 Marie filme déjà le témoin : une seule personne à la fois."));
    EXPECT_EQ(temoinSwitchToast(false, true), QStringLiteral("🎞 Témoin : non"));
    EXPECT_TRUE(temoinSwitchToast(true, true).contains(QStringLiteral("tu entres dans l'appel")));
    EXPECT_TRUE(temoinSwitchToast(true, false).contains(QStringLiteral("rejoins d'abord une séance")));

    // With nobody recording the text is empty rather than "0/3", so the roster takes no room.
    EXPECT_EQ(recordingRosterText(1, 3), QStringLiteral("· ⏺ 1/3 enregistrent"));
    EXPECT_EQ(recordingRosterText(0, 3), QString());
}

TEST(ReadingTextsTest, TimerChipBadgeAndCue)
{
    EXPECT_EQ(playbackLabel(true, 0).text, QStringLiteral("▶ Lecture"));
    // When stopped, the second argument tells the two states apart: 0 means ready at the start,
    // while 12 means paused part of the way through.
    EXPECT_EQ(playbackLabel(false, 0), (PlaybackLabel{QStringLiteral("⏹ Prêt"), ReadingColors::cyan()}));
    EXPECT_EQ(playbackLabel(false, 12), (PlaybackLabel{QStringLiteral("⏸ Pause"), ReadingColors::orange()}));

    // The first matching line wins: off, then an error, holding, the coloured word.
    EXPECT_EQ(voiceChip(false, true, true, true).word, QStringLiteral("coupée"));
    // A voice that is off has no colour at all, which differs from the green it has when on with
    // nothing else to report.
    EXPECT_FALSE(voiceChip(false, false, false, false).color);
    EXPECT_EQ(voiceChip(true, true, true, true).word, QStringLiteral("problème"));
    EXPECT_EQ(voiceChip(true, false, true, true).word, QStringLiteral("en attente"));
    EXPECT_EQ(voiceChip(true, false, false, true).symbols.size(), 2);
    EXPECT_EQ(voiceChip(true, false, false, true).color, ReadingColors::accent());
    EXPECT_EQ(voiceChip(true, false, false, false).color, ReadingColors::green());

    EXPECT_EQ(recordingBadgeText(75), QStringLiteral("● Enregistre 01:15"));
    EXPECT_EQ(recordingBadgeText(0), QStringLiteral("● Enregistre 00:00"));

    EXPECT_EQ(cueTitle(QStringLiteral("Zoé"), 0), QStringLiteral("Ta prochaine réplique (Zoé)"));
    EXPECT_EQ(cueTitle(QStringLiteral("Zoé"), 12), QStringLiteral("Ta prochaine réplique (Zoé) · dans ~12 s"));
    // The size is 0.42 of the reading size, kept between 18 and 32: 64 gives 26.88, 20 would give
    // 8.4 and is raised to 18, 140 would give 58.8 and is lowered to 32.
    EXPECT_DOUBLE_EQ(cuePreviewPointSize(64), 26.88);
    EXPECT_DOUBLE_EQ(cuePreviewPointSize(20), 18);
    EXPECT_DOUBLE_EQ(cuePreviewPointSize(140), 32);

    EXPECT_FALSE(heardWordsShown(false, true, QStringLiteral("bonjour")));
    EXPECT_TRUE(heardWordsShown(true, true, QStringLiteral("bonjour")));
    EXPECT_FALSE(heardWordsShown(true, true, QString()));
    // The plain status gives way when the third argument, the big timer, is on; an error shows in
    // spite of it. Without a text nothing shows, even for an error.
    EXPECT_FALSE(voiceStatusShown(QStringLiteral("🎙"), false, true));
    EXPECT_TRUE(voiceStatusShown(QStringLiteral("🎙 erreur"), true, true));
    EXPECT_TRUE(voiceStatusShown(QStringLiteral("🎙"), false, false));
    EXPECT_FALSE(voiceStatusShown(std::nullopt, true, false));
    EXPECT_TRUE(recordingBadgeAtTop(true, false));
    EXPECT_FALSE(recordingBadgeAtTop(true, true));
}

TEST(ReadingToolbarTest, SixGroupsFollowTheState)
{
    ToolbarState state;
    auto groups = toolbarGroups(state);
    // The sizes add up to 27 buttons, the number the toolbar view is expected to build. Adding or
    // moving an item changes this list and the indexes used below.
    std::vector<std::size_t> sizes;
    std::vector<QString> macOnly;
    for (const ToolGroup& group : groups) {
        sizes.push_back(group.items.size());
        for (const ToolItem& item : group.items)
            if (item.macOnly)
                macOnly.push_back(item.label);
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{5, 3, 7, 3, 5, 4}));
    EXPECT_EQ(macOnly, (std::vector<QString>{QStringLiteral("Plein écran"), QStringLiteral("Barre"),
                                             QStringLiteral("Quitter")}));
    EXPECT_EQ(groups[0].items[0].symbol, QStringLiteral("play.fill"));
    EXPECT_FALSE(groups[0].items[0].active);
    // "Ligne ↑" raises the ratio (the line moves down); "Couleurs" opens the sheet.
    EXPECT_EQ(groups[2].items[4].action, ReadingAction::LineRatioUp);
    EXPECT_EQ(groups[4].items[0].action, ReadingAction::OpenColours);
    EXPECT_EQ(groups[2].items[0].key, QStringLiteral("−"));

    // The groups are a snapshot of the state, so they must be built again after a change. These
    // three flags light the play, recording and session items and leave the first item of the
    // second group unlit.
    state.running = true;
    state.recording = true;
    state.sessionConnected = true;
    groups = toolbarGroups(state);
    EXPECT_EQ(groups[0].items[0].symbol, QStringLiteral("pause.fill"));
    EXPECT_TRUE(groups[0].items[0].active);
    EXPECT_TRUE(groups[3].items[2].active);
    EXPECT_TRUE(groups[5].items[0].active);
    EXPECT_FALSE(groups[1].items[0].active);
}

TEST(ReadingToolbarTest, WidthFittingTriesTheBigRowOnlyInBigMode)
{
    // The numbers are the room available, then the widths the big row and the small row need. In
    // big mode 1500 holds the 1200 row, 1000 holds only the 800 one, and 700 holds neither, which
    // gives two rows.
    EXPECT_EQ(fitToolbar(HudMode::Big, 1500, 1200, 800), ToolbarLayout::BigRow);
    EXPECT_EQ(fitToolbar(HudMode::Big, 1000, 1200, 800), ToolbarLayout::SmallRow);
    EXPECT_EQ(fitToolbar(HudMode::Big, 700, 1200, 800), ToolbarLayout::TwoRows);
    EXPECT_EQ(fitToolbar(HudMode::Small, 5000, 1200, 800), ToolbarLayout::SmallRow);
    EXPECT_EQ(fitToolbar(HudMode::Hidden, 500, 1200, 800), ToolbarLayout::TwoRows);
}

} // namespace
} // namespace lisorel::test
