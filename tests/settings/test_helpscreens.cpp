// Pictures of the help window's pages and of the editor's help card, taken on
// a real display when the test runs under Xvfb, and kept as artefacts.
#include "base/defaults.h"
#include "settings/ui/helpguideview.h"
#include "settings/ui/helppanelview.h"
#include "support/screens.h"

#include <QApplication>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace lisorel {
namespace {

// A single window serves for all sections; switching the view's section before each capture gives
// one picture per page, named after that page.
TEST(HelpScreens, EveryPageOfTheHelpWindowIsDrawn)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Aide"));
    // Under X11 the picture is read from the display, where a window lying above this one would
    // appear in it.
    window.setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new HelpGuideView(QStringLiteral("0.1.0 (1)"), &window);
    layout->addWidget(view);
    window.setFixedSize(window.sizeHint());
    for (HelpSection section : kHelpSections) {
        view->setSection(section);
        const QImage image = test::captureScreen(&window, QStringLiteral("help-") + kHelpSectionPage.text(section));
        // The image is measured in device pixels: at a ratio of 2 it would be 1560 by 1200, which
        // divides back to 780 by 600.
        EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(780, 600));
        EXPECT_TRUE(test::looksDrawn(image)) << kHelpSectionPage.text(section).toStdString();
    }
}

TEST(HelpScreens, TheEditorsCardFoldedUnfoldedAndNarrow)
{
    // Declared before the window, so it is destroyed after the window and the panel it owns.
    MemoryDefaults defaults;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // The stretch takes the spare height and keeps the card at the bottom.
    layout->addStretch(1);
    auto* panel = new HelpPanelView(defaults, [] {}, &window);
    layout->addWidget(panel);
    struct Shot {
        const char* name;
        int width;
        bool unfolded;
    };
    for (const Shot& shot : {Shot{"panel-folded", 820, false}, Shot{"panel-unfolded", 820, true},
                             Shot{"panel-narrow", 330, true}}) {
        panel->setShowAllShortcuts(shot.unfolded);
        window.resize(shot.width, 320);
        const QImage image = test::captureScreen(&window, QString::fromLatin1(shot.name));
        EXPECT_TRUE(test::looksDrawn(image)) << shot.name;
    }
}

} // namespace
} // namespace lisorel
