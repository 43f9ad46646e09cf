/*
 * Shows the library as a list that grows with its rows up to a limit, with a button below that
 * asks for a link to be added. The model hands out texts and badges through its roles and the
 * delegate paints them by hand. A mouse click and the Return key both end in open(), which emits
 * the entry's id and leaves the rest to the receiver. Each reset of the model runs relayout(),
 * which switches between list and empty text. The delegate's rowHeight() serves both the view and
 * relayout(), so the two agree on the height.
 */
#include "recording/ui/recordingssection.h"

#include "base/ui/colors.h"
#include "base/ui/labels.h"
#include "recording/ui/viewstyle.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace lisorel {

namespace {

QColor badgeColor(BadgeColor color)
{
    return color == BadgeColor::Green ? AppColors::green() : AppColors::blue();
}

// A row: the title line, the badges and the detail line, two points apart.
class RecordingRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The height depends on the font alone and not on the entry, which is what allows uniform item
    // sizes in the list.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {200, rowHeight(option.font)};
    }

    static int rowHeight(const QFont& base)
    {
        const QFontMetrics title(titleFont(base));
        const QFontMetrics badge(textStyleFont(TextStyle::Caption2, base, QFont::DemiBold));
        const QFontMetrics detail(textStyleFont(TextStyle::Footnote, base));
        // The outer 6 are margins; of the two 2s after the badge, one is the capsule's padding and
        // one the gap below it. Heights of 18, 13 and 14 give 63. paint() walks down by the same
        // sums, so change both together.
        return 6 + title.height() + 2 + badge.height() + 2 + 2 + detail.height() + 6;
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Rows are plain buttons: only the hover and keyboard focus show.
        QStyleOptionViewItem plain = option;
        // The option is const and belongs to the view, so the selected state is cleared on a copy.
        plain.state &= ~QStyle::State_Selected;
        const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &plain, p, option.widget);

        // The view uses one painter for its rows, so the font, pen and brush set here must not
        // leak into the next one.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect area = option.rect.adjusted(6, 6, -6, -6);
        const QFont titleF = titleFont(option.font);
        const QFont badgeF = textStyleFont(TextStyle::Caption2, option.font, QFont::DemiBold);
        const QFont detailF = textStyleFont(TextStyle::Footnote, option.font);
        const QFontMetrics titleM(titleF);
        const QFontMetrics badgeM(badgeF);
        const QFontMetrics detailM(detailF);
        const QColor text = option.palette.color(QPalette::Text);

        int y = area.top();
        p->setFont(titleF);
        p->setPen(text);
        p->drawText(QPoint(area.left(), y + titleM.ascent()),
                    titleM.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, area.width()));
        y += titleM.height() + 2;

        int x = area.left();
        p->setFont(badgeF);
        for (const Badge& badge : index.data(RecordingsListModel::BadgesRole).value<std::vector<Badge>>()) {
            // 12 is the capsule's side padding, 6 on each side. With the right edge at 300 and x
            // at 250 the text gets 38; the lower bound of 0 covers a row whose earlier badges used
            // up the width.
            const QString label = badgeM.elidedText(badge.text, Qt::ElideRight, std::max(0, area.right() - x - 12));
            const QRectF capsule(x, y, badgeM.horizontalAdvance(label) + 12, badgeM.height() + 2);
            p->setPen(Qt::NoPen);
            p->setBrush(withAlpha(badgeColor(badge.color), 0.16));
            // A radius of half the height makes the ends round.
            p->drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
            p->setPen(badgeColor(badge.color));
            p->drawText(QPointF(x + 6, y + 1 + badgeM.ascent()), label);
            x += int(capsule.width()) + 4;
        }
        y += badgeM.height() + 2 + 2;

        p->setFont(detailF);
        p->setPen(secondaryColor(option.palette));
        p->drawText(QPoint(area.left(), y + detailM.ascent()),
                    detailM.elidedText(index.data(RecordingsListModel::DetailRole).toString(), Qt::ElideRight,
                                       area.width()));
        p->restore();
    }

private:
    static QFont titleFont(const QFont& base) { return textStyleFont(TextStyle::Callout, base, QFont::DemiBold); }
};

} // namespace

RecordingsSection::RecordingsSection(RecordingsStore& store, QWidget* parent)
    : RecordingsSection(store, QLocale(), QTimeZone::systemTimeZone(), parent)
{
}

RecordingsSection::RecordingsSection(RecordingsStore& store, QLocale locale, QTimeZone zone, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("recordingsSection"));
    m_model = new RecordingsListModel(store, std::move(locale), std::move(zone), this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(styledLabel(QStringLiteral("Mes enregistrements"), TextStyle::Headline, this, false));

    m_empty = styledLabel(QStringLiteral("Tes prises et les témoins reçus apparaîtront ici."), TextStyle::Footnote, this,
                          true);
    setSecondaryText(m_empty);
    layout->addWidget(m_empty);

    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("recordingsList"));
    m_list->setModel(m_model);
    // A view does not take ownership of its delegate, so the list is made its parent to have it
    // deleted.
    m_list->setItemDelegate(new RecordingRowDelegate(m_list));
    // The view may measure one row and apply the result to all, which holds as long as row heights
    // ignore the content.
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setMouseTracking(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_list);
    // A click opens the row whatever the desktop's single or double click
    // setting: the view's "activated" comes from a click too under one
    // setting and from the second click of a double click under the other,
    // so it is left aside and Return opens the current row instead.
    connect(m_list, &QListView::clicked, this, &RecordingsSection::open);
    // The filter sits on the list and not on its viewport, because the list is the widget that has
    // the focus and gets the keys.
    m_list->installEventFilter(this);

    m_addLink = new QToolButton(this);
    m_addLink->setObjectName(QStringLiteral("addTemoinLink"));
    m_addLink->setText(QStringLiteral("Ajouter un témoin (lien reçu)"));
    m_addLink->setIcon(QIcon::fromTheme(QStringLiteral("insert-link")));
    m_addLink->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_addLink->setAutoRaise(true);
    m_addLink->setFont(textStyleFont(TextStyle::Footnote, m_addLink->font()));
    m_addLink->setVisible(false);
    connect(m_addLink, &QToolButton::clicked, this, &RecordingsSection::addLinkRequested);
    layout->addWidget(m_addLink, 0, Qt::AlignLeft);
    layout->addStretch();

    // Only resets are listened to, so the model has to announce a changed number of rows that way
    // for the height to follow.
    connect(m_model, &QAbstractItemModel::modelReset, this, &RecordingsSection::relayout);
    relayout();
}

void RecordingsSection::setAddLinkVisible(bool visible) { m_addLink->setVisible(visible); }

void RecordingsSection::open(const QModelIndex& index)
{
    // Return without a current row arrives here with an invalid index, and then nothing is
    // emitted.
    if (index.isValid())
        emit opened(index.data(RecordingsListModel::IdRole).toUuid());
}

bool RecordingsSection::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            open(m_list->currentIndex());
            // The key ends here, so the view does not also handle it as an activation. Other keys
            // pass on and still move the current row.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RecordingsSection::relayout()
{
    const int rows = m_model->rowCount();
    m_empty->setVisible(rows == 0);
    m_list->setVisible(rows > 0);
    // With rows of 63 and no frame, three entries give 189, while six would need 378 and are held
    // at 320 with scrolling. The list's own font is used because the delegate receives that one in
    // its option.
    const int height = rows * RecordingRowDelegate::rowHeight(m_list->font()) + 2 * m_list->frameWidth();
    m_list->setFixedHeight(std::min(height, maximumListHeight));
}

} // namespace lisorel
