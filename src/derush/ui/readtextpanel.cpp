/*
 * Shows the text of a take as one clickable row per sentence and moves a highlight along with the
 * view model's current sentence. A change of recording rebuilds the rows if the text object
 * differs; a change of sentence only relights rows and, when following is on, scrolls the new one
 * to the middle. Sentence ids double as indexes into the row vector, so they must run from 0 in
 * the order of the text. A click goes the other way, from the row's signal to the view model's
 * seek.
 */
#include "derush/ui/readtextpanel.h"

#include "base/ui/labels.h"
#include "derush/derushviewmodel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace lisorel {

SentenceRow::SentenceRow(int sentenceID, const QString& text, bool reached, QWidget* parent)
    : QLabel(text, parent), m_id(sentenceID)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setContentsMargins(6, 3, 6, 3);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Only the cursor and the colour depend on `reached`: a click on an unreached row is still
    // emitted and left to the receiver.
    setCursor(reached ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // A sentence the reading did not reach is dimmer than secondary text.
    if (!reached)
        setTextColor(this, withAlpha(palette().color(QPalette::WindowText), 0.35));
}

void SentenceRow::setLit(bool lit)
{
    if (lit == m_lit)
        return;
    m_lit = lit;
    update();
}

void SentenceRow::paintEvent(QPaintEvent* event)
{
    if (m_lit) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 5, 5);
        painter.fillPath(path, withAlpha(palette().color(QPalette::Highlight), 0.25));
    }
    // The label paints last, so that the text lies over the highlight.
    QLabel::paintEvent(event);
}

void SentenceRow::mouseReleaseEvent(QMouseEvent* event)
{
    // Leaving the row before letting the button go gives up the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked(m_id);
}

ReadTextPanel::ReadTextPanel(DerushViewModel& model, QWidget* parent) : RoundedPanel(12, parent), m_model(model)
{
    setObjectName(QStringLiteral("readTextPanel"));
    setFill(withAlpha(palette().color(QPalette::WindowText), 0.08));
    setMinimumWidth(200);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);
    auto* header = new QHBoxLayout;
    QLabel* title = styledLabel(QStringLiteral("Texte lu"), TextStyle::Headline, this, false);
    title->setFont(textStyleFont(TextStyle::Headline, font(), QFont::Bold));
    header->addWidget(title);
    header->addStretch(1);
    m_follow = new QCheckBox(QStringLiteral("suivre la vidéo"), this);
    m_follow->setObjectName(QStringLiteral("followVideo"));
    m_follow->setFont(textStyleFont(TextStyle::Footnote, font()));
    m_follow->setChecked(m_model.follow());
    connect(m_follow, &QCheckBox::toggled, &m_model, &DerushViewModel::setFollow);
    // Setting the box to the value it already has emits no toggled(), so these two connections
    // cannot call each other endlessly.
    connect(&m_model, &DerushViewModel::followChanged, this, [this] { m_follow->setChecked(m_model.follow()); });
    header->addWidget(m_follow);
    layout->addLayout(header);
    QLabel* hint = styledLabel(QStringLiteral("La phrase lue s'éclaire au fil de la vidéo. Clique sur une phrase pour revoir "
                                        "le moment où elle a été dite."),
                         TextStyle::Footnote, this, true);
    setSecondaryText(hint);
    layout->addWidget(hint);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("sentencesScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget(m_scroll);
    m_layout = new QVBoxLayout(m_content);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(4);
    m_scroll->setWidget(m_content);
    m_content->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_scroll, 1);

    m_animation = new QPropertyAnimation(m_scroll->verticalScrollBar(), "value", this);
    m_animation->setDuration(250);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);

    connect(&m_model, &DerushViewModel::recordingChanged, this, &ReadTextPanel::rebuild);
    connect(&m_model, &DerushViewModel::currentSentenceChanged, this, [this](std::optional<int> id) {
        // The light moves even when following is off; only the scrolling below depends on it.
        light(id);
        // Follows the playback: the new sentence to the middle, animated.
        if (!m_model.follow() || !id || *id < 0 || *id >= int(m_rows.size()))
            return;
        SentenceRow* row = m_rows[size_t(*id)];
        QScrollBar* bar = m_scroll->verticalScrollBar();
        // Centre of the row minus half the view: a row at 500, 40 high, in a view of 300 gives 500
        // + 20 - 150 = 370. The clamp keeps the first and last rows within the bar's range.
        const int target = std::clamp(row->y() + row->height() / 2 - m_scroll->viewport()->height() / 2,
                                      bar->minimum(), bar->maximum());
        // A sentence change in the middle of a scroll starts again from where the bar is now,
        // without a jump.
        m_animation->stop();
        m_animation->setStartValue(bar->value());
        m_animation->setEndValue(target);
        m_animation->start();
    });
    // The connections report later changes only, so the first fill is done here.
    rebuild();
}

int ReadTextPanel::scrollTarget() const
{
    if (m_animation->state() == QAbstractAnimation::Running)
        return m_animation->endValue().toInt();
    return m_scroll->verticalScrollBar()->value();
}

void ReadTextPanel::rebuild()
{
    // Rows are built once per text and track; the ticks only move the light.
    const std::shared_ptr<const DerushText> text = m_model.derushText();
    // Texts are compared by pointer. m_builtFor shares ownership of the old text, so a new one can
    // never turn up at the same address and pass for it.
    if (text == m_builtFor)
        return;
    m_builtFor = text;
    for (SentenceRow* row : m_rows)
        delete row;
    m_rows.clear();
    // Deleting a row also takes its item out of the layout; what is left here is the stretch of
    // the last build, which would otherwise pile up above the new rows.
    while (QLayoutItem* item = m_layout->takeAt(0))
        delete item;
    // The index belonged to the deleted rows; kept, it would make light() switch off an unrelated
    // new row.
    m_lit.reset();
    if (!text)
        return;
    m_rows.reserve(text->sentences().size());
    for (const DerushText::Sentence& sentence : text->sentences()) {
        // A sentence counts as reached when its first word has a time in this take.
        auto* row = new SentenceRow(sentence.id, sentence.text, text->time(sentence.firstWord).has_value(), m_content);
        connect(row, &SentenceRow::clicked, &m_model, &DerushViewModel::seekToSentence);
        m_layout->addWidget(row);
        m_rows.push_back(row);
    }
    // Keeps the rows at the top when the text is shorter than the view.
    m_layout->addStretch(1);
    // New rows start unlit, and without this call the current sentence would stay dark until the
    // next sentence change.
    light(m_model.currentSentenceID());
}

// Switches the old row off before the new one on, so at most one row is lit. An id outside the
// rows is remembered but lights nothing: with 10 rows, id 10 is stored and the next call skips it
// when switching off.
void ReadTextPanel::light(std::optional<int> id)
{
    if (m_lit && *m_lit >= 0 && *m_lit < int(m_rows.size()))
        m_rows[size_t(*m_lit)]->setLit(false);
    m_lit = id;
    if (id && *id >= 0 && *id < int(m_rows.size()))
        m_rows[size_t(*id)]->setLit(true);
}

} // namespace lisorel
