#pragma once

#include "recording/temoinblockmodel.h"

#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace lisorel {

// The témoin block of a recording detail sheet: the days left or that the
// témoin is gone, the window, the invitation and the thirty more days. Draws
// again on every change of its model or of the sheet.
class TemoinBlockView : public QWidget {
    Q_OBJECT
public:
    // Looks the témoin up at once: the sheet makes its block as it opens.
    TemoinBlockView(Services services, TemoinApi& api, RecordingDetailModel& sheet, WindowOpener windows,
                    QWidget* parent = nullptr);

    TemoinBlockModel& model() { return *m_model; }
    QPushButton* button(const QString& text) const;

private:
    void rebuild();

    TemoinBlockModel* m_model;
    QWidget* m_content = nullptr;
};

} // namespace lisorel
