/*
 * A dialog that shows one settings tab at a time and builds that tab anew at each showing. The
 * segments and the keyboard shortcuts both lead to setTab(), which stores the tab, has showTab()
 * replace the scroll area's widget and then emits tabChanged(). Three tabs are made here from the
 * engine, while the recording and session tabs come from factories given to setPanel(). The check
 * boxes of the voice tab read the engine afresh and listen to its change signals, so the engine
 * and the defaults must outlive the dialog.
 */
#include "settings/ui/settingsview.h"

#include "base/ui/labels.h"
#include "base/ui/pagewheel.h"
#include "base/ui/textstyle.h"
#include "engine/prompterengine.h"
#include "settings/displaysettings.h"
#include "settings/ui/blockwidgets.h"
#include "settings/ui/displaysettingsview.h"
#include "settings/ui/settingscontrols.h"
#include "settings/ui/themepickerview.h"
#include "settings/ui/voicesettingsview.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace lisorel {

// The first tab is stored directly and shown by the last line, once the segments and the scroll
// area that showTab() needs exist. No tabChanged() is emitted for it.
SettingsView::SettingsView(PrompterEngine& engine, Defaults& defaults, SettingsActions actions, SettingsTab firstTab,
                           QWidget* parent)
    : QDialog(parent), m_engine(engine), m_defaults(defaults), m_actions(std::move(actions)), m_tab(firstTab)
{
    setObjectName(QStringLiteral("settingsSheet"));
    setWindowTitle(QStringLiteral("Réglages"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(fixedSize());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    auto* title = plainLabel(QStringLiteral("Réglages"), this, false);
    title->setFont(textStyleFont(TextStyle::Headline, font(), QFont::Bold));
    header->addWidget(title);
    header->addStretch(1);
    m_close = new QPushButton(settingsCloseLabel(false, false), this);
    m_close->setObjectName(QStringLiteral("settingsClose"));
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(m_close);
    column->addLayout(header);

    QStringList titles;
    for (SettingsTab tab : kSettingsTabs)
        titles << kSettingsTabTitle.text(tab);
    m_segments = new SegmentedControl(titles, this);
    m_segments->setObjectName(QStringLiteral("settingsTabs"));
    m_segments->setAccessibleName(QStringLiteral("Réglages"));
    // A click on the current tab arrives here too, but setTab() returns early, so the tab is not
    // rebuilt and keeps its state.
    connect(m_segments, &SegmentedControl::chosen, this, [this](int i) { setTab(kSettingsTabs[std::size_t(i)]); });
    column->addWidget(m_segments);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("settingsContent"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Without a horizontal bar, content whose minimum width exceeds the viewport is cut off at the
    // side.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    column->addWidget(m_scroll, 1);

    const auto bind = [this](const QKeySequence& keys, int delta) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, delta] { step(delta); });
    };
    bind(QKeySequence(Qt::CTRL | Qt::Key_Tab), 1);
    // Shift+Tab reaches Qt as Backtab, with or without the Shift modifier still set, so both forms
    // are bound.
    bind(QKeySequence(Qt::CTRL | Qt::Key_Backtab), -1);
    bind(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1);
    bind(QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1);
    bind(QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1);

    showTab();
}

void SettingsView::keyPressEvent(QKeyEvent* event)
{
    // A focused button presses itself on Return; anywhere else Return changes
    // nothing, so that only Escape and "Fermer" close the sheet.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // QDialog would answer Return by clicking its default button, and a push button in a
        // dialog can become that by itself, so Return would close the sheet.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void SettingsView::setTab(SettingsTab tab)
{
    if (tab == m_tab)
        return;
    // The order matters: showTab() reads m_tab, and a receiver of tabChanged() finds tab() and
    // content() already new. The segments are updated silently, so this does not come back here.
    m_tab = tab;
    showTab();
    emit tabChanged();
}

void SettingsView::setPanel(SettingsTab tab, Panel panel)
{
    // A panel for the tab on show is built at once, replacing what was there; for another tab it
    // waits until that tab is chosen. showTab() consults panels for the recording and session tabs
    // only.
    m_panels[tab] = std::move(panel);
    if (tab == m_tab)
        showTab();
}

void SettingsView::setSessionPresence(bool inRoom, bool connecting)
{
    m_close->setText(settingsCloseLabel(inRoom, connecting));
}

QWidget* SettingsView::content() const { return m_content; }

void SettingsView::step(int delta)
{
    const int count = int(kSettingsTabs.size());
    // Uses the tab's enum value as its position in kSettingsTabs, so the two orders must agree.
    // C++ keeps the sign of a remainder, hence the added count: with five tabs, going back from 0
    // gives -1, then 4, and going on from 4 gives 5, then 0.
    setTab(kSettingsTabs[std::size_t(((int(m_tab) + delta) % count + count) % count)]);
}

// Returns a widget without a parent; the layout in showTab() adopts it.
QWidget* SettingsView::makeVoiceTab()
{
    auto* tab = new QWidget;
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    PrompterEngine* e = &m_engine;
    // Each asks its action once and then shows what the engine holds.
    const auto action = [](const std::function<void()>& run) {
        // The action is copied into the lambda, because the parameter is a reference and the check
        // box calls it much later. The requested state is dropped since these actions toggle. If
        // an action is empty, a click changes nothing and the box goes back to showing the
        // engine's value.
        return [run](bool) {
            if (run)
                run();
        };
    };
    auto* voice = new SettingsCheckBox(settingsToggleText(SettingsToggle::Voice), [e] { return e->voiceOn(); },
                                       action(m_actions.toggleVoice), tab);
    auto* highlight = new SettingsCheckBox(settingsToggleText(SettingsToggle::Highlight),
                                           [e] { return e->highlightOn(); }, action(m_actions.toggleHighlight), tab);
    auto* heard = new SettingsCheckBox(settingsToggleText(SettingsToggle::HeardWords),
                                       [e] { return e->settings().showHeardWords(); }, [e](bool) { e->toggleHeardWords(); }, tab);
    voice->setObjectName(QStringLiteral("settingsVoice"));
    highlight->setObjectName(QStringLiteral("settingsHighlight"));
    heard->setObjectName(QStringLiteral("settingsHeardWords"));
    // These follow changes made elsewhere while the tab is open. The box is the receiver, so Qt
    // drops the connection when the tab is deleted.
    connect(e, &PrompterEngine::voiceOnChanged, voice, &SettingsCheckBox::refresh);
    connect(e, &PrompterEngine::highlightOnChanged, highlight, &SettingsCheckBox::refresh);
    connect(&e->settings(), &PrompterSettings::showHeardWordsChanged, heard, &SettingsCheckBox::refresh);
    column->addWidget(voice);
    column->addWidget(highlight);
    column->addWidget(heard);
    auto* line = new QFrame(tab);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);
    column->addWidget(new VoiceSettingsView(m_engine, m_defaults, tab));
    column->addStretch(1);
    return tab;
}

void SettingsView::showTab()
{
    m_segments->setCurrentIndex(int(m_tab));
    // Each showing builds the tab anew: the voice tab's advanced part starts folded.
    QWidget* content = nullptr;
    switch (m_tab) {
    case SettingsTab::Voice: content = makeVoiceTab(); break;
    case SettingsTab::Display: content = new DisplaySettingsView(m_engine); break;
    case SettingsTab::Theme: content = new ThemePickerView(m_engine); break;
    case SettingsTab::Recording:
    case SettingsTab::Session:
        // Looking up a tab without a panel adds an empty entry, which tests false.
        if (const Panel& panel = m_panels[m_tab])
            content = panel(nullptr);
        // Covers both a missing panel and one that returned null, so the code below has a widget
        // to work with.
        if (!content)
            content = new QWidget;
        break;
    }
    // Held by a guarded pointer: content() gives null once the widget is destroyed.
    m_content = content;
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(content);
    // The stretch takes up spare height, so a short tab stays at the top and is not spread over
    // the viewport.
    column->addStretch(1);
    keepWheelForThePage(holder);
    // takeWidget() hands ownership back, so the old tab must be deleted here, along with its
    // connections. On the first showing it returns null, and deleting null does nothing. The
    // scroll area then owns the new holder.
    delete m_scroll->takeWidget();
    m_scroll->setWidget(holder);
}

} // namespace lisorel
