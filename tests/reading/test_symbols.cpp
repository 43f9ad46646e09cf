// Every symbol a screen names is drawn from the one symbol table, never as the
// bullet that stands for an unknown name.
#include "base/ui/symbols.h"
#include "reading/readingtexts.h"
#include "reading/readingtoolbar.h"
#include "session/sessionpanelstate.h"
#include "settings/helpsection.h"
#include "settings/themechoice.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace lisorel;

// Gathers into one set the symbol names that the voice chip, toolbar, session status, help
// sections and themes give out, then looks each one up once and fails for any whose glyph is the
// bullet.
TEST(Symbols, EverySymbolTheScreensNameHasAGlyph)
{
    QSet<QString> names;
    // The low four bits are the four flags of voiceChip, so 0 to 15 covers every combination: 5,
    // binary 0101, sets the first and third. The toolbar reads bit 0 alone, and the set absorbs
    // its repeats.
    for (int bits = 0; bits < 16; ++bits) {
        for (const QString& symbol : voiceChip(bits & 1, bits & 2, bits & 4, bits & 8).symbols)
            names.insert(symbol);
        ToolbarState state;
        state.running = bits & 1;
        for (const ToolGroup& group : toolbarGroups(state))
            for (const ToolItem& item : group.items)
                names.insert(item.symbol);
    }
    using Kind = SharedSession::State::Kind;
    for (Kind kind : {Kind::Idle, Kind::Connecting, Kind::Connected, Kind::Reconnecting, Kind::Failed})
        names.insert(statusLook(kind).symbol);
    for (const auto& [section, symbol] : kHelpSectionSymbol.rows())
        names.insert(symbol.toString());
    for (const auto& [preset, symbol] : kThemeSymbol.rows())
        names.insert(symbol.toString());
    for (const QString& name : names)
        EXPECT_NE(symbolGlyph(name), QStringLiteral("•")) << name.toStdString();
}
