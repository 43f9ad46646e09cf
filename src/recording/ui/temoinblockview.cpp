/*
 * Draws a headline, a status line and the buttons that apply, all anew from the model. The
 * constructor draws once and then starts the lookup; from there each `changed` signal leads back
 * to rebuild(), which replaces the whole content. Clicks go straight to the model.
 */
#include "recording/ui/temoinblockview.h"

#include "base/ui/labels.h"
#include "recording/ui/viewstyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lisorel {

TemoinBlockView::TemoinBlockView(Services services, TemoinApi& api, RecordingDetailModel& sheet,
                                 WindowOpener windows, QWidget* parent)
    : QWidget(parent), m_model(new TemoinBlockModel(services, api, sheet, std::move(windows), this))
{
    setObjectName(QStringLiteral("temoinBlock"));
    // replaceContent() adds to this layout, so it must be there before the first rebuild().
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    connect(m_model, &TemoinBlockModel::changed, this, &TemoinBlockView::rebuild);
    rebuild();
    // Started last, so that an answer that comes at once already finds the connection and the
    // first content.
    m_model->fetch();
}

// Searches the current content only, so a button of a column just replaced is not found. The text
// must match exactly, and the pointer should not be kept past the next rebuild().
QPushButton* TemoinBlockView::button(const QString& text) const
{
    for (QPushButton* b : m_content->findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

void TemoinBlockView::rebuild()
{
    QVBoxLayout* column = replaceContent(m_content, this, 0, 8);
    column->addWidget(styledLabel(QStringLiteral("🎞 Témoin de l'appel — en ligne, à plusieurs"), TextStyle::Headline,
                                  m_content, false));

    RecordingDetailModel& sheet = m_model->sheet();
    // Without a témoin there is nothing to open, copy or prolong, so the column ends after its
    // status line.
    if (sheet.absent()) {
        auto* gone = styledLabel(TemoinBlockModel::absentText(), TextStyle::Body, m_content, true);
        gone->setObjectName(QStringLiteral("temoinStatus"));
        setSecondaryText(gone);
        column->addWidget(gone);
        return;
    }
    auto* status = styledLabel(m_model->statusLine(), TextStyle::Callout, m_content, true);
    status->setObjectName(QStringLiteral("temoinStatus"));
    column->addWidget(status);

    auto* row = new QHBoxLayout;
    if (m_model->offersWindow()) {
        auto* review = actionButton(QStringLiteral("Dérusher le témoin"), QStringLiteral("video-x-generic"), m_content);
        makeProminent(review);
        connect(review, &QPushButton::clicked, m_model, &TemoinBlockModel::openWindow);
        row->addWidget(review);
    }
    auto* copy = sheet.copied()
        ? actionButton(QStringLiteral("Copié : colle-le dans ton message"), QStringLiteral("object-select"), m_content)
        : actionButton(QStringLiteral("Copier l'invitation"), QStringLiteral("edit-copy"), m_content);
    connect(copy, &QPushButton::clicked, m_model, &TemoinBlockModel::copyInvitation);
    row->addWidget(copy);
    row->addStretch();
    column->addLayout(row);

    if (m_model->offersProlong()) {
        auto* prolong = actionButton(QStringLiteral("Le garder 30 jours de plus"), QString(), m_content);
        prolong->setFont(textStyleFont(TextStyle::Footnote, prolong->font()));
        // Disabled while the sheet is at work, so that a second click cannot ask again.
        prolong->setEnabled(!sheet.working());
        connect(prolong, &QPushButton::clicked, m_model, &TemoinBlockModel::prolong);
        column->addWidget(prolong, 0, Qt::AlignLeft);
    }
}

} // namespace lisorel
