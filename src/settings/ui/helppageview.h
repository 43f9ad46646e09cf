#pragma once

#include "settings/helpmarkup.h"
#include "settings/helpsection.h"

#include <QWidget>

namespace lisorel {

// The page of one help section as the help window shows it: the section's
// title, then the page's blocks 14 points apart, every text wrapping.
class HelpPageView : public QWidget {
    Q_OBJECT
public:
    explicit HelpPageView(HelpSection section, QWidget* parent = nullptr);
    HelpSection section() const { return m_section; }

    // One block of a page (an intro line, steps, a tip, a key table…).
    static QWidget* makeBlock(const HelpBlock& block, QWidget* parent);

private:
    HelpSection m_section;
};

} // namespace lisorel
