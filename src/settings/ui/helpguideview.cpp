/*
 * Fills the help window with a header, a section list and a scroll area that holds one page at a
 * time. A click or arrow key in the list and a call from outside both go through setSection, which
 * records the section, lines the list up with it, swaps the page and then emits sectionChanged.
 * Pages are built once and kept in m_pages, either by showPage when first needed or by
 * prebuildNextPage in idle turns after the first show. The page on show belongs to the scroll area
 * and the others to the view, so each swap has to move ownership. Key handling keeps plain keys
 * inside this window.
 */
#include "settings/ui/helpguideview.h"

#include "base/serveraddress.h"
#include "base/ui/labels.h"
#include "base/ui/symbols.h"
#include "base/ui/textstyle.h"
#include "settings/ui/blockwidgets.h"
#include "settings/ui/helppageview.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace lisorel {

namespace {
QFrame* divider(Qt::Orientation orientation, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Tells whether a key press belongs to this window rather than to the application's shortcuts.
// Shift is not in the mask, so Shift+A counts as plain. Ctrl+Left is plain too, while Ctrl+P and
// Ctrl+Alt+Left are not.
bool isPlainKey(const QKeyEvent* event)
{
    const Qt::KeyboardModifiers commands = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (!(event->modifiers() & commands))
        return true;
    // Moving through the page with Ctrl and the arrows, Home or End stays here too.
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End: return !(event->modifiers() & (Qt::AltModifier | Qt::MetaModifier));
    default: return false;
    }
}
} // namespace

// The order matters here: makeHeader sets the two buttons that the tab order needs, and showPage
// comes last because it puts the page into m_detail.
HelpGuideView::HelpGuideView(const QString& version, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("helpGuide"));
    setFixedSize(fixedSize());
    // The button looks openUrl up when it is clicked, so a function assigned after construction
    // takes effect.
    openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader(version));
    column->addWidget(divider(Qt::Horizontal, this));

    auto* split = new QHBoxLayout;
    split->setSpacing(0);
    m_sidebar = new QListWidget(this);
    m_sidebar->setObjectName(QStringLiteral("helpSidebar"));
    m_sidebar->setFixedWidth(220);
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sidebar->setIconSize(QSize(18, 18));
    m_sidebar->setAccessibleName(QStringLiteral("Sections de l'aide"));
    const QColor accent = accentColor(palette());
    // Rows follow kHelpSections, while setSection and the selection handler use int(section) as a
    // row number. The array must therefore list the sections in the order of their enum values,
    // starting at 0.
    for (HelpSection section : kHelpSections) {
        auto* item = new QListWidgetItem(symbolIcon(kHelpSectionSymbol.text(section), accent, 18), kHelpSectionTitle.text(section));
        item->setData(Qt::UserRole, int(section));
        m_sidebar->addItem(item);
    }
    // Selected before the signals are connected, so this first selection does not reach setSection
    // while m_detail is still null.
    m_sidebar->setCurrentRow(0);
    // The row is -1 when the list has no current item, hence the lower bound.
    connect(m_sidebar, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < int(kHelpSections.size()))
            setSection(kHelpSections[std::size_t(row)]);
    });
    // Clearing the selection (Ctrl+click on the selected row) keeps the section.
    connect(m_sidebar, &QListWidget::itemSelectionChanged, this, [this] {
        // Selecting the item emits itemSelectionChanged again, but the selection is no longer
        // empty then, so the handler stops after one repeat.
        if (m_sidebar->selectedItems().isEmpty())
            m_sidebar->item(int(m_section))->setSelected(true);
    });
    split->addWidget(m_sidebar);
    split->addWidget(divider(Qt::Vertical, this));

    m_detail = new QScrollArea(this);
    m_detail->setObjectName(QStringLiteral("helpDetail"));
    // The page takes the viewport's width and its texts wrap to it, which is why no horizontal
    // scroll bar is needed.
    m_detail->setWidgetResizable(true);
    m_detail->setFrameShape(QFrame::NoFrame);
    m_detail->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_detail->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_detail->setFocusPolicy(Qt::StrongFocus);
    m_detail->setAccessibleName(QStringLiteral("Page de l'aide"));
    split->addWidget(m_detail, 1);
    column->addLayout(split, 1);

    // Each call places its second widget right after its first, so the chain has to be built from
    // front to back.
    setTabOrder(m_printable, m_close);
    setTabOrder(m_close, m_sidebar);
    setTabOrder(m_sidebar, m_detail);
    showPage();
}

// Pages not on show are children of the view, so Qt deletes every page.
HelpGuideView::~HelpGuideView() = default;

// The printable help lives on the maker's server, like the other services.
QUrl HelpGuideView::printableHelpUrl() { return serverURL(QStringLiteral("/aide.html")); }

QWidget* HelpGuideView::makeHeader(const QString& version)
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("helpHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 14, 14, 14);

    auto* title = symbolLabel(QStringLiteral("questionmark.circle.fill"), QStringLiteral("Aide"), header,
                              accentColor(palette()));
    title->setFont(textStyleFont(TextStyle::Headline, font(), QFont::Bold));
    // The symbol label is a container, so the headline font is also set on the labels inside it.
    for (QLabel* label : title->findChildren<QLabel*>())
        label->setFont(title->font());
    row->addWidget(title);

    auto* caption = plainLabel(QStringLiteral("Version ") + version
                                   + QStringLiteral(" · fenêtre à part : place-la à côté de l'app"),
                               header, false);
    caption->setObjectName(QStringLiteral("helpVersion"));
    caption->setFont(textStyleFont(TextStyle::Caption, font()));
    setSecondaryText(caption);
    row->addWidget(caption);
    row->addStretch(1);

    m_printable = new QPushButton(symbolIcon(QStringLiteral("printer"), accentColor(palette()), 16),
                                  QStringLiteral("Version imprimable"), header);
    m_printable->setObjectName(QStringLiteral("helpPrintable"));
    m_printable->setFlat(true);
    m_printable->setCursor(Qt::PointingHandCursor);
    setPlainToolTip(m_printable, QStringLiteral("Toute l'aide sur une page, à imprimer ou garder en PDF"));
    connect(m_printable, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a cleared openUrl makes the click do nothing.
        if (openUrl)
            openUrl(printableHelpUrl());
    });
    row->addWidget(m_printable);

    m_close = new QPushButton(QStringLiteral("Fermer"), header);
    m_close->setObjectName(QStringLiteral("helpClose"));
    connect(m_close, &QPushButton::clicked, this, &HelpGuideView::dismiss);
    row->addWidget(m_close);
    return header;
}

// Choosing the current section again does nothing: no page swap, no scroll to the top and no
// signal.
void HelpGuideView::setSection(HelpSection section)
{
    if (section == m_section)
        return;
    // Stored before the list is touched: setCurrentRow calls back into this method, and that inner
    // call must find the section already set and return. Otherwise the page would be shown and
    // sectionChanged emitted twice.
    m_section = section;
    if (m_sidebar->currentRow() != int(section))
        m_sidebar->setCurrentRow(int(section));
    showPage();
    emit sectionChanged();
}

// Null until the constructor's showPage has put a first page into the scroll area.
HelpPageView* HelpGuideView::page() const { return qobject_cast<HelpPageView*>(m_detail->widget()); }

void HelpGuideView::showPage()
{
    if (HelpPageView* current = page()) {
        if (current->section() == m_section)
            return;
        // QScrollArea::setWidget deletes the widget it replaces. Taking the old page out first
        // keeps the pointer in m_pages valid, and since takeWidget leaves the page without a
        // parent, the view adopts it again below.
        m_detail->takeWidget();
        current->hide();
        current->setParent(this);
    }
    // A reference to the map's slot, which starts as null on a first visit, so the assignment
    // below also stores the page for later.
    HelpPageView*& next = m_pages[m_section];
    if (!next)
        next = new HelpPageView(m_section);
    m_detail->setWidget(next);
    // A page that was kept or prebuilt has been hidden explicitly, and setWidget does not show it
    // by itself.
    next->show();
    // A page seen before starts at its top again, not where it was left.
    m_detail->verticalScrollBar()->setValue(0);
}

void HelpGuideView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_prebuilding) {
        // The arrows walk the sections from the start; the view may have been
        // put into its window after it was made, so the focus is given here.
        m_sidebar->setFocus(Qt::ActiveWindowFocusReason);
        // Set once and never cleared, so showing the window again neither moves the focus nor
        // starts a second chain of builds.
        m_prebuilding = true;
        QTimer::singleShot(0, this, &HelpGuideView::prebuildNextPage);
    }
}

// Builds the first page still missing from m_pages, then queues itself again. With thirteen
// sections and one already shown, twelve turns build a page each and the next finds none and ends
// the chain. Pages that showPage makes in between are skipped.
void HelpGuideView::prebuildNextPage()
{
    // One page per turn of the event loop, laid out at the pane's width, so
    // that choosing it later only shows it.
    for (HelpSection section : kHelpSections) {
        HelpPageView*& page = m_pages[section];
        if (page)
            continue;
        page = new HelpPageView(section, this);
        page->hide();
        const int width = m_detail->viewport()->width();
        // A hidden page gets no layout pass of its own, so its size is set and its layout
        // activated by hand. This does the costly text wrapping now.
        page->setGeometry(0, 0, width, page->heightForWidth(width));
        page->layout()->activate();
        QTimer::singleShot(0, this, &HelpGuideView::prebuildNextPage);
        return;
    }
}

// Closes the top-level window the view sits in, not just the view.
void HelpGuideView::dismiss() { window()->close(); }

bool HelpGuideView::event(QEvent* event)
{
    // Claiming the plain keys before any shortcut of the application sees them
    // keeps them in this window (a reading screen's Escape does not fire here).
    if (event->type() == QEvent::ShortcutOverride && isPlainKey(static_cast<QKeyEvent*>(event))) {
        // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press instead
        // of triggering a shortcut.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

// Receives the keys that the focused child did not use, because Qt passes an ignored key press on
// to the parent.
void HelpGuideView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape: dismiss(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Only a focused button takes Return; closing is Escape's or "Fermer"'s.
        auto* button = qobject_cast<QAbstractButton*>(focusWidget());
        // Return without a focused button is swallowed and does nothing.
        if (button && isAncestorOf(button))
            button->click();
        return;
    }
    default:
        // Keys nobody here wants stop here rather than reach another window.
        event->accept();
    }
}

} // namespace lisorel
