#pragma once

#include "engine/promptertextcontroller.h"
#include "script/textcoloring.h"

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include <vector>

namespace lisorel {

// The reading text as one tall block exactly as wide as the column: the
// reading screen moves it up and down, so it never scrolls itself. It paints
// the engine's text controller, which owns the layout; it takes no clicks, so
// drags over the text reach the screen's own handling.
// A widget is at most 2^24 points tall and a long text at reading size is
// taller: the block holds the text from an origin down, at most kWindowHeight
// of it, and the screen moves the origin on as the text is read.
class PrompterTextView final : public QWidget {
    Q_OBJECT
public:
    // What the reading screen hands over on every redraw.
    struct Inputs {
        PrompterTextController::Text attributedText;
        double columnWidth = 700;
        double fontSize = 64;
        QColor textColor = Qt::white;
        TextColoring::Options coloring;
        // The screen's background: with one, the view paints all of its area
        // (so nothing under it is drawn again as the text moves); without, only the text.
        std::optional<QColor> background;
    };

    explicit PrompterTextView(PrompterTextController& controller, QWidget* parent = nullptr);

    // Cheap when nothing changed: the controller keeps its coloured copy.
    void setInputs(const Inputs& inputs);
    const Inputs& inputs() const { return m_inputs; }

    QSize sizeHint() const override;

    // Where the block starts in the text, and the origin that keeps the text from
    // `shownTop` down (the part of the text on screen, a screenful at most) in
    // the block: a multiple of kOriginStep, so that it seldom moves.
    static constexpr double kWindowHeight = 8'000'000;
    static constexpr double kOriginStep = 4'000'000;
    void setOrigin(double origin);
    double origin() const { return m_origin; }
    static double originFor(double shownTop);

    // Drawn left to right in mirror image about the column's centre.
    void setMirrored(bool mirrored);
    bool isMirrored() const { return m_mirrored; }

    // Height of one cached band of the painted text, in points.
    static constexpr int kTileHeight = 512;
    // How many bands are kept: a screenful and the ones just scrolled past,
    // fewer for very wide or dense columns (at most kTileBytes in all, never
    // fewer than kMinTiles).
    static constexpr std::size_t kMaxTiles = 8;
    static constexpr std::size_t kMinTiles = 4;
    static constexpr double kTileBytes = 64.0 * 1024 * 1024;
    std::size_t cachedTiles() const { return m_tiles.size(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // One band of the text as painted last, from y = index × kTileHeight.
    struct Tile {
        int index = 0;
        QPixmap pixmap;
    };

    void fitToText();
    void dropTiles();
    const QPixmap& tile(int index);

    PrompterTextController& m_controller;
    Inputs m_inputs;
    // The text moves under the reading line on every frame and large type is
    // slow to draw, so each band is drawn once and then only copied.
    std::vector<Tile> m_tiles;
    bool m_mirrored = false;
    double m_origin = 0;
};

} // namespace lisorel
