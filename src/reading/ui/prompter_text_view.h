#pragma once

#include "reading/prompter_text_controller.h"
#include "script/textcoloring.h"

#include <QColor>
#include <QWidget>

namespace lisorel {

// The reading text as one tall block exactly as wide as the column: the
// reading screen moves it up and down, so it never scrolls itself. It paints
// the engine's text controller, which owns the layout; it takes no clicks, so
// drags over the text reach the screen's own handling.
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
    };

    explicit PrompterTextView(PrompterTextController& controller, QWidget* parent = nullptr);

    // Cheap when nothing changed: the controller keeps its coloured copy.
    void setInputs(const Inputs& inputs);
    const Inputs& inputs() const { return m_inputs; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fitToText();

    PrompterTextController& m_controller;
    Inputs m_inputs;
};

} // namespace lisorel
