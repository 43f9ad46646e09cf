#include "recording/ui/recordingdetailview.h"

#include "recording/recordingtexts.h"
#include "recording/ui/textstyle.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace lisorel {

namespace {

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QPushButton* actionButton(const QString& text, const QString& icon, QWidget* parent)
{
    auto* button = new QPushButton(QIcon::fromTheme(icon), text, parent);
    button->setAutoDefault(false);
    return button;
}

// The accent-filled style of the one button that leads.
void makeProminent(QPushButton* button)
{
    const QPalette palette = button->palette();
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 5px; padding: 4px 10px; }")
                              .arg(palette.color(QPalette::Highlight).name(), palette.color(QPalette::HighlightedText).name()));
}

} // namespace

RecordingDetailView::RecordingDetailView(RecordingsStore& store, QUuid recordingID, RecordingActions actions,
                                         QWidget* parent)
    : QDialog(parent),
      m_model(new RecordingDetailModel(store, recordingID, actions.deletion, this)),
      m_actions(std::move(actions)),
      m_zone(QTimeZone::systemTimeZone())
{
    setObjectName(QStringLiteral("recordingDetail"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(520);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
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

QPushButton* RecordingDetailView::button(const QString& text) const
{
    for (QPushButton* b : findChildren<QPushButton*>()) {
        if (b->text() == text && !b->parent()->property("retired").toBool())
            return b;
    }
    return nullptr;
}

QString RecordingDetailView::moviePath(const Recording& r) const
{
    const auto url = m_model->store().fileURL(r);
    return url ? url->toLocalFile() : QString();
}

void RecordingDetailView::rebuild()
{
    auto* outer = static_cast<QVBoxLayout*>(layout());
    if (m_temoinBlock)
        m_temoinBlock->setParent(nullptr); // kept across redraws: it holds its own requests
    if (m_content) {
        m_content->setProperty("retired", true);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    outer->addWidget(m_content);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);

    const Recording* r = m_model->recording();
    if (!r) {
        // The entry left the library meanwhile: only a way out.
        delete m_temoinBlock;
        auto* row = new QHBoxLayout;
        row->addStretch();
        auto* close = actionButton(QStringLiteral("Fermer"), QString(), m_content);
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
    QWidget* content = m_content;
    auto* header = new QHBoxLayout;
    auto* title = styledLabel(detailTitle(r), TextStyle::Title3, content, true);
    title->setObjectName(QStringLiteral("title"));
    header->addWidget(title, 1);
    auto* close = actionButton(QStringLiteral("Fermer"), QString(), content);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close, 0, Qt::AlignVCenter);
    column->addLayout(header);

    auto* facts = styledLabel(detailFacts(r, m_model->temoinDuration(), m_locale, m_zone), TextStyle::Callout, content, true);
    facts->setObjectName(QStringLiteral("facts"));
    setTextColor(facts, secondaryTextColor(this));
    column->addWidget(facts);

    if (r.filePath) {
        auto* file = new QVBoxLayout;
        file->setSpacing(6);
        const QString found = moviePath(r);
        const QString name = QFileInfo(found.isEmpty() ? *r.filePath : found).fileName();
        auto* where = labelWithBoldName(QStringLiteral("Ta vidéo : "), name, QString(), TextStyle::Body, content);
        where->setObjectName(QStringLiteral("movieName"));
        file->addWidget(where);
        if (found.isEmpty()) {
            auto* moved = styledLabel(movedText(), TextStyle::Caption, content, true);
            setTextColor(moved, secondaryTextColor(this));
            file->addWidget(moved);
        } else {
            auto* buttons = new QHBoxLayout;
            auto* reveal = actionButton(QStringLiteral("Montrer dans le dossier"), QStringLiteral("folder"), content);
            connect(reveal, &QPushButton::clicked, this, [this, found] { m_actions.desktop().reveal(found); });
            auto* play = actionButton(QStringLiteral("La regarder"), QStringLiteral("media-playback-start"), content);
            connect(play, &QPushButton::clicked, this, [this, found] { m_actions.desktop().play(found); });
            buttons->addWidget(reveal);
            buttons->addWidget(play);
            buttons->addStretch();
            file->addLayout(buttons);
        }
        column->addLayout(file);
    }
    column->addWidget(divider(content));

    const bool own = r.kind == Recording::Kind::Mine;
    if (own)
        buildOwnTake(column, r);
    if (r.temoinID && m_actions.temoinBlock) {
        if (own)
            column->addWidget(divider(content));
        if (!m_temoinBlock)
            m_temoinBlock = m_actions.temoinBlock(*m_model, content);
        if (m_temoinBlock) {
            m_temoinBlock->setParent(content);
            column->addWidget(m_temoinBlock);
            m_temoinBlock->show();
        }
    } else if (m_temoinBlock) {
        delete m_temoinBlock;
    }

    if (m_model->failure()) {
        auto* failure = styledLabel(*m_model->failure(), TextStyle::Callout, content, true);
        failure->setObjectName(QStringLiteral("failure"));
        setTextColor(failure, QColor(255, 59, 48));
        column->addWidget(failure);
    }
    column->addWidget(divider(content));
    auto* removal = actionButton(m_model->removalButtonText(), QStringLiteral("edit-delete"), content);
    removal->setObjectName(QStringLiteral("removal"));
    removal->setEnabled(!m_model->working());
    QPalette danger = removal->palette();
    danger.setColor(QPalette::ButtonText, QColor(255, 59, 48));
    removal->setPalette(danger);
    connect(removal, &QPushButton::clicked, this, &RecordingDetailView::confirmRemoval);
    column->addWidget(removal, 0, Qt::AlignLeft);
}

void RecordingDetailView::buildOwnTake(QVBoxLayout* column, const Recording& r)
{
    QWidget* content = m_content;
    auto* block = new QVBoxLayout;
    block->setSpacing(8);
    block->addWidget(styledLabel(QStringLiteral("🎬 Ma vidéo — sur cet ordinateur"), TextStyle::Headline, content));
    block->addWidget(styledLabel(ownTakeNotesSentence(r), TextStyle::Callout, content, true));
    if (m_actions.windows.offers(QStringLiteral("derush"))) {
        auto* derush = actionButton(QStringLiteral("Dérusher ma vidéo"), QStringLiteral("edit-cut"), content);
        if (!r.temoinID)
            makeProminent(derush);
        const QString id = r.id.toString(QUuid::WithoutBraces);
        connect(derush, &QPushButton::clicked, this, [this, id] {
            m_actions.windows.open(QStringLiteral("derush"), id);
            accept();
        });
        block->addWidget(derush, 0, Qt::AlignLeft);
    }
    auto* send = actionButton(QStringLiteral("Envoyer à la personne qui monte"), QStringLiteral("mail-send"), content);
    connect(send, &QPushButton::clicked, this, [this] {
        m_actions.desktop().openAddress(RecordingActions::transferPage());
        if (const Recording* entry = m_model->recording()) {
            const QString found = moviePath(*entry);
            if (!found.isEmpty())
                m_actions.desktop().reveal(found);
        }
    });
    block->addWidget(send, 0, Qt::AlignLeft);
    auto* how = styledLabel(QStringLiteral("Quand les coupes sont validées : SwissTransfer s'ouvre et le gestionnaire de "
                                           "fichiers montre ta vidéo. Glisse-la dans SwissTransfer, tape l'adresse de la "
                                           "personne qui monte, puis Envoyer."),
                            TextStyle::Caption, content, true);
    setTextColor(how, secondaryTextColor(this));
    block->addWidget(how);
    column->addLayout(block);
}

void RecordingDetailView::confirmRemoval()
{
    const auto dialog = m_model->removalDialog();
    auto* box = new QMessageBox(this);
    m_confirmation = box;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(dialog.title);
    if (dialog.message)
        box->setInformativeText(*dialog.message);
    std::vector<std::pair<QAbstractButton*, RecordingDetailModel::Action>> buttons;
    for (const auto& action : dialog.actions) {
        const auto role = action.action == RecordingDetailModel::Action::Cancel ? QMessageBox::RejectRole
            : action.destructive                                              ? QMessageBox::DestructiveRole
                                                                              : QMessageBox::AcceptRole;
        buttons.emplace_back(box->addButton(action.label, role), action.action);
    }
    connect(box, &QMessageBox::buttonClicked, this, [this, buttons](QAbstractButton* clicked) {
        for (const auto& [button, action] : buttons) {
            if (button == clicked)
                m_model->perform(action);
        }
    });
    box->open();
}

} // namespace lisorel
