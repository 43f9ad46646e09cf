/*
 * Shows one library entry in a sheet and lays its whole content out again whenever the model
 * reports a change. rebuild() fetches the entry afresh and hands it to build(), which stacks the
 * facts, the movie file, the own take, the témoin block, a failure and the removal button. Of
 * these, only the témoin block is carried from one redraw to the next. Buttons act through
 * m_actions, except that removal asks for confirmation first and then goes through the model.
 */
#include "recording/ui/recordingdetailview.h"

#include "base/ui/colors.h"
#include "base/ui/labels.h"
#include "recording/recordingtexts.h"
#include "recording/ui/viewstyle.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace lisorel {

// Members are initialised in the order of their declaration, so m_model has to be declared before
// m_actions: it reads actions.deletion, which the move may leave empty.
RecordingDetailView::RecordingDetailView(RecordingsStore& store, QUuid recordingID, RecordingActions actions,
                                         QWidget* parent)
    : SheetDialog(520, parent),
      m_model(new RecordingDetailModel(store, recordingID, actions.deletion, this)),
      m_actions(std::move(actions)),
      m_zone(QTimeZone::systemTimeZone())
{
    setObjectName(QStringLiteral("recordingDetail"));
    connect(m_model, &RecordingDetailModel::changed, this, &RecordingDetailView::rebuild);
    connect(m_model, &RecordingDetailModel::closeRequested, this, &QDialog::accept);
    rebuild();
}

RecordingDetailView::~RecordingDetailView() = default;

void RecordingDetailView::setDateFormat(QLocale locale, QTimeZone zone)
{
    m_locale = std::move(locale);
    m_zone = std::move(zone);
    rebuild();
}

// The search goes through all descendants of the content, so buttons inside the témoin block are
// found too. The text must match exactly, the first match wins, and nullptr means there is none.
QPushButton* RecordingDetailView::button(const QString& text) const
{
    for (QPushButton* b : content()->findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// An empty string means that the store finds no file for the entry; the callers test for that.
QString RecordingDetailView::moviePath(const Recording& r) const
{
    const auto url = m_model->store().fileURL(r);
    return url ? url->toLocalFile() : QString();
}

void RecordingDetailView::rebuild()
{
    // Has to come before freshContent(): a block still parented to the old content would share its
    // fate.
    if (m_temoinBlock)
        m_temoinBlock->setParent(nullptr); // kept across redraws: it holds its own requests
    QVBoxLayout* column = freshContent(14);

    // Looked up at each redraw, since the entry may have been changed or removed since the last
    // one.
    const Recording* r = m_model->recording();
    if (!r) {
        // The entry left the library meanwhile: only a way out.
        delete m_temoinBlock;
        auto* row = new QHBoxLayout;
        row->addStretch();
        auto* close = actionButton(QStringLiteral("Fermer"), QString(), content());
        close->setDefault(true);
        connect(close, &QPushButton::clicked, this, &QDialog::reject);
        row->addWidget(close);
        column->addLayout(row);
        return;
    }
    build(column, *r);
    adjustSize();
}

void RecordingDetailView::build(QVBoxLayout* column, const Recording& r)
{
    QWidget* sheet = content();
    auto* header = new QHBoxLayout;
    auto* title = styledLabel(detailTitle(r), TextStyle::Title3, sheet, true);
    title->setObjectName(QStringLiteral("title"));
    header->addWidget(title, 1);
    auto* close = actionButton(QStringLiteral("Fermer"), QString(), sheet);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close, 0, Qt::AlignVCenter);
    column->addLayout(header);

    auto* facts = styledLabel(detailFacts(r, m_model->temoinDuration(), m_locale, m_zone), TextStyle::Callout, sheet, true);
    facts->setObjectName(QStringLiteral("facts"));
    setSecondaryText(facts);
    column->addWidget(facts);

    if (r.filePath) {
        auto* file = new QVBoxLayout;
        file->setSpacing(6);
        const QString found = moviePath(r);
        // When the movie is not found, the name still comes from the path kept in the entry, so
        // the user knows which file is meant.
        const QString name = QFileInfo(found.isEmpty() ? *r.filePath : found).fileName();
        auto* where = labelWithBoldName(QStringLiteral("Ta vidéo : "), name, QString(), TextStyle::Body, sheet);
        where->setObjectName(QStringLiteral("movieName"));
        file->addWidget(where);
        if (found.isEmpty()) {
            auto* moved = styledLabel(movedText(), TextStyle::Footnote, sheet, true);
            setSecondaryText(moved);
            file->addWidget(moved);
        } else {
            auto* buttons = new QHBoxLayout;
            auto* reveal = actionButton(QStringLiteral("Montrer dans le dossier"), QStringLiteral("folder"), sheet);
            // The path is captured by value and stays the one found at this redraw, for playing as
            // well.
            connect(reveal, &QPushButton::clicked, this,
                    [this, found] { m_actions.desktop().reveal(found, tellDesktopFailures(this)); });
            auto* play = actionButton(QStringLiteral("La regarder"), QStringLiteral("media-playback-start"), sheet);
            connect(play, &QPushButton::clicked, this,
                    [this, found] { m_actions.desktop().play(found, tellDesktopFailures(this)); });
            buttons->addWidget(reveal);
            buttons->addWidget(play);
            buttons->addStretch();
            file->addLayout(buttons);
        }
        column->addLayout(file);
    }
    column->addWidget(divider(sheet));

    const bool own = r.kind == Recording::Kind::Mine;
    if (own)
        buildOwnTake(column, r);
    if (r.temoinID && m_actions.temoinBlock) {
        if (own)
            column->addWidget(divider(sheet));
        // The factory is asked once and its block then reused; if it returns null, the section is
        // left out and the next redraw asks again.
        if (!m_temoinBlock)
            m_temoinBlock = m_actions.temoinBlock(*m_model, sheet);
        if (m_temoinBlock) {
            m_temoinBlock->setParent(sheet);
            column->addWidget(m_temoinBlock);
            // setParent() hides a widget, so without this call the block would vanish after the
            // first redraw.
            m_temoinBlock->show();
        }
    } else if (m_temoinBlock) {
        // The entry no longer has a témoin, so the block kept from earlier redraws has nothing
        // left to show.
        delete m_temoinBlock;
    }

    if (m_model->failure()) {
        auto* failure = styledLabel(*m_model->failure(), TextStyle::Callout, sheet, true);
        failure->setObjectName(QStringLiteral("failure"));
        setTextColor(failure, AppColors::red());
        column->addWidget(failure);
    }
    column->addWidget(divider(sheet));
    auto* removal = actionButton(m_model->removalButtonText(), QStringLiteral("edit-delete"), sheet);
    removal->setObjectName(QStringLiteral("removal"));
    // A removal cannot be started from here while the model is still working.
    removal->setEnabled(!m_model->working());
    // Works on a copy of the palette, so the other colours stay as the style set them.
    QPalette danger = removal->palette();
    danger.setColor(QPalette::ButtonText, AppColors::red());
    removal->setPalette(danger);
    connect(removal, &QPushButton::clicked, this, &RecordingDetailView::confirmRemoval);
    column->addWidget(removal, 0, Qt::AlignLeft);
}

// Adds the part shown only for the user's own take: the notes sentence, the cutting window when it
// is on offer, and the sending of the movie by way of a web page.
void RecordingDetailView::buildOwnTake(QVBoxLayout* column, const Recording& r)
{
    QWidget* sheet = content();
    auto* block = new QVBoxLayout;
    block->setSpacing(8);
    block->addWidget(styledLabel(QStringLiteral("🎬 Ma vidéo — sur cet ordinateur"), TextStyle::Headline, sheet, false));
    block->addWidget(styledLabel(ownTakeNotesSentence(r), TextStyle::Callout, sheet, true));
    if (m_actions.windows.offers(QStringLiteral("derush"))) {
        auto* derush = actionButton(QStringLiteral("Dérusher ma vidéo"), QStringLiteral("edit-cut"), sheet);
        // The button stands out only while the entry has no témoin.
        if (!r.temoinID)
            makeProminent(derush);
        // Copied out as text because r belongs to the library and may be gone by the time of the
        // click.
        const QString id = r.id.toString(QUuid::WithoutBraces);
        connect(derush, &QPushButton::clicked, this, [this, id] {
            m_actions.windows.open(QStringLiteral("derush"), id);
            // Closes the sheet once the window has been asked for.
            accept();
        });
        block->addWidget(derush, 0, Qt::AlignLeft);
    }
    auto* send = actionButton(QStringLiteral("Envoyer à la personne qui monte"), QStringLiteral("mail-send"), sheet);
    // Entry and path are looked up at the click, not at the redraw. The transfer page opens in
    // either case; the movie is shown only if both are still there.
    connect(send, &QPushButton::clicked, this, [this] {
        m_actions.desktop().openAddress(RecordingActions::transferPage());
        if (const Recording* entry = m_model->recording()) {
            const QString found = moviePath(*entry);
            if (!found.isEmpty())
                m_actions.desktop().reveal(found, tellDesktopFailures(this));
        }
    });
    block->addWidget(send, 0, Qt::AlignLeft);
    auto* how = styledLabel(QStringLiteral("Quand les coupes sont validées : SwissTransfer s'ouvre et le gestionnaire de "
                                           "fichiers montre ta vidéo. Glisse-la dans SwissTransfer, tape l'adresse de la "
                                           "personne qui monte, puis Envoyer."),
                            TextStyle::Footnote, sheet, true);
    setSecondaryText(how);
    block->addWidget(how);
    column->addLayout(block);
}

// Asks before anything is removed. The function returns as soon as the box is open, and the answer
// arrives later through buttonClicked.
void RecordingDetailView::confirmRemoval()
{
    const auto dialog = m_model->removalDialog();
    // The parent is the dialog and not content(), so a redraw while the question is open leaves
    // the box in place.
    auto* box = new QMessageBox(this);
    m_confirmation = box;
    // Nobody waits for the box, so it frees itself once closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    // Markup characters in the text are shown as they are instead of being read as rich text.
    box->setTextFormat(Qt::PlainText);
    box->setText(dialog.title);
    if (dialog.message)
        box->setInformativeText(*dialog.message);
    // The box reports only which button was clicked, so each button is remembered with the action
    // it stands for.
    std::vector<std::pair<QAbstractButton*, RecordingDetailModel::Action>> buttons;
    for (const auto& action : dialog.actions) {
        // Cancel is tested first and gets the reject role even if it were marked destructive. The
        // role also decides where the platform places the button.
        const auto role = action.action == RecordingDetailModel::Action::Cancel ? QMessageBox::RejectRole
            : action.destructive                                              ? QMessageBox::DestructiveRole
                                                                              : QMessageBox::AcceptRole;
        buttons.emplace_back(box->addButton(action.label, role), action.action);
        // Return, Enter and Escape keep the entry: only a click removes it.
        if (action.action == RecordingDetailModel::Action::Cancel) {
            box->setDefaultButton(static_cast<QPushButton*>(buttons.back().first));
            box->setEscapeButton(buttons.back().first);
        }
    }
    // The list is captured by value because the local one is gone before the user answers. Cancel
    // is passed to perform() like the other actions.
    connect(box, &QMessageBox::buttonClicked, this, [this, buttons](QAbstractButton* clicked) {
        for (const auto& [button, action] : buttons) {
            if (button == clicked)
                m_model->perform(action);
        }
    });
    // open() does not block, unlike exec(), so the model's signals keep arriving while the
    // question is shown.
    box->open();
}

} // namespace lisorel
