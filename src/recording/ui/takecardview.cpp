/*
 * Builds the numbered sheet that follows a finished take and connects it to the engine.
 * presentTakeCards() stores the take first and then opens a card, whose model supplies the texts
 * and decides which steps appear. rebuild() lays out the whole sheet from the model's present
 * state; it runs at construction, on each change of the model and after a new date format.
 * button() and steps() search the content as it stands, so they reflect the latest build.
 */
#include "recording/ui/takecardview.h"

#include "base/ui/colors.h"
#include "base/ui/labels.h"
#include "recording/ui/viewstyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace lisorel {

namespace {

// The step's number on a tinted circle.
class StepBadge : public QWidget {
public:
    StepBadge(int number, QWidget* parent) : QWidget(parent), m_number(number)
    {
        setFixedSize(24, 24);
        // The name and the properties let steps() find and read a badge without knowing its class;
        // addStep() adds the title.
        setObjectName(QStringLiteral("step"));
        setProperty("number", number);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(accentColor(palette()), 0.18));
        p.drawEllipse(QRectF(rect()));
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(textStyleFont(TextStyle::Headline, font()));
        p.drawText(rect(), Qt::AlignCenter, QString::number(m_number));
    }

private:
    int m_number;
};

} // namespace

TakeCardView::TakeCardView(Services services, FinishedTake take, RecordingsStore& store, TemoinAnnouncements& temoins,
                           RecordingActions actions, QWidget* parent)
    : SheetDialog(640, parent),
      m_model(new TakeCardModel(services, std::move(take), store, temoins, this)),
      m_actions(std::move(actions)),
      m_zone(QTimeZone::systemTimeZone())
{
    setObjectName(QStringLiteral("takeCard"));
    connect(m_model, &TakeCardModel::changed, this, &TakeCardView::rebuild);
    // Nothing is drawn yet, so the first build is called directly; later ones come through the
    // connection above.
    rebuild();
}

void TakeCardView::setDateFormat(QLocale locale, QTimeZone zone)
{
    m_locale = std::move(locale);
    m_zone = std::move(zone);
    // The summary's dates are formatted during the build, so a new locale or zone shows only after
    // another one.
    rebuild();
}

// Returns the first button whose text matches exactly, or nullptr. A button that changes its
// wording, such as the one for the invitation, must be asked for by its current text.
QPushButton* TakeCardView::button(const QString& text) const
{
    for (QPushButton* b : content()->findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

QStringList TakeCardView::steps() const
{
    QStringList list;
    // Badges are direct children of the content and are created in step order, so the list comes
    // out in that order too. Number 1 with the title "Ta vidéo" gives "1 Ta vidéo".
    for (QWidget* badge : content()->findChildren<QWidget*>(QStringLiteral("step")))
        list << QString::number(badge->property("number").toInt()) + QLatin1Char(' ') + badge->property("title").toString();
    return list;
}

// Returns the column beside the badge, already placed in the sheet, so that the caller can append
// the step's widgets under its title.
QVBoxLayout* TakeCardView::addStep(QVBoxLayout* column, int number, const QString& title)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* badge = new StepBadge(number, content());
    badge->setProperty("title", title);
    row->addWidget(badge, 0, Qt::AlignTop);
    auto* body = new QVBoxLayout;
    body->setSpacing(6);
    body->addWidget(styledLabel(title, TextStyle::Headline, content(), false));
    // The stretch gives the text all the width that the badge leaves.
    row->addLayout(body, 1);
    column->addLayout(row);
    return body;
}

void TakeCardView::rebuild()
{
    QVBoxLayout* column = freshContent(16);

    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    auto* done = styledLabel(QStringLiteral("✓ Ta vidéo est enregistrée"), TextStyle::Title1, content(), false);
    setTextColor(done, AppColors::green());
    header->addWidget(done);
    auto* summary = styledLabel(m_model->summaryLine(m_locale, m_zone), TextStyle::Callout, content(), true);
    summary->setObjectName(QStringLiteral("summary"));
    setSecondaryText(summary);
    header->addWidget(summary);
    column->addLayout(header);

    // The counter moves only when a step is added, so the numbers have no gap: the editing step is
    // 3 after a témoin step and 2 without one.
    int step = 1;
    QVBoxLayout* video = addStep(column, step++, QStringLiteral("Ta vidéo"));
    auto* folder = labelWithBoldName(QStringLiteral("Elle est dans le dossier "), m_model->folderName(),
                                     QStringLiteral(", sous le nom :"), TextStyle::Body, content());
    folder->setObjectName(QStringLiteral("folder"));
    video->addWidget(folder);
    auto* name = styledLabel(m_model->fileName(), TextStyle::Headline, content(), true);
    name->setObjectName(QStringLiteral("fileName"));
    // Lets the user select the file name with the mouse to copy it.
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    video->addWidget(name);
    auto* buttons = new QHBoxLayout;
    auto* reveal = actionButton(QStringLiteral("Montrer dans le dossier"), QStringLiteral("folder"), content());
    // The file is read from the model at the click, and failures are reported through a handler
    // tied to this dialog.
    connect(reveal, &QPushButton::clicked, this,
            [this] { m_actions.desktop().reveal(m_model->take().file, tellDesktopFailures(this)); });
    auto* play = actionButton(QStringLiteral("La regarder"), QStringLiteral("media-playback-start"), content());
    connect(play, &QPushButton::clicked, this,
            [this] { m_actions.desktop().play(m_model->take().file, tellDesktopFailures(this)); });
    buttons->addWidget(reveal);
    buttons->addWidget(play);
    buttons->addStretch();
    video->addLayout(buttons);

    switch (m_model->temoinStep()) {
    case TakeCardModel::TemoinStep::Invitation: {
        QVBoxLayout* temoin = addStep(column, step++, QStringLiteral("Le témoin de l'appel"));
        temoin->addWidget(plainLabel(QStringLiteral("La vidéo de l'appel (tout le monde ensemble) est prête. Pour la "
                                                 "regarder à plusieurs et noter les endroits à couper, envoie "
                                                 "l'invitation aux personnes concernées : elle contient le lien."),
                                  content()));
        auto* row = new QHBoxLayout;
        // The wording follows the model's flag as it was at this build. The click is connected in
        // both cases, so the invitation can be copied again.
        auto* copy = m_model->inviteCopied()
            ? actionButton(QStringLiteral("Copié : colle-le dans ton message"), QStringLiteral("object-select"), content())
            : actionButton(QStringLiteral("Copier l'invitation"), QStringLiteral("edit-copy"), content());
        makeProminent(copy);
        connect(copy, &QPushButton::clicked, m_model, &TakeCardModel::copyInvitation);
        auto* review = actionButton(QStringLiteral("Dérusher le témoin"), QStringLiteral("video-x-generic"), content());
        connect(review, &QPushButton::clicked, this, [this] {
            // The link is read again at the click, since the model may have changed since the
            // build. The function that extracts the id is optional and must be tested before the
            // call.
            const auto link = m_model->temoinLink();
            if (!link || !m_actions.temoinIDFromLink)
                return;
            // The window opens only when the link yields an id and the opener offers that kind of
            // window. The card stays open, unlike after the derush button below.
            if (const auto id = m_actions.temoinIDFromLink(*link); id && m_actions.windows.offers(QStringLiteral("temoin")))
                m_actions.windows.open(QStringLiteral("temoin"), *id);
        });
        row->addWidget(copy);
        row->addWidget(review);
        row->addStretch();
        temoin->addLayout(row);
        break;
    }
    case TakeCardModel::TemoinStep::Uploading: {
        QVBoxLayout* temoin = addStep(column, step++, QStringLiteral("Le témoin de l'appel"));
        auto* uploading = styledLabel(QStringLiteral("⇡ En cours d'envoi… le lien apparaîtra ici."), TextStyle::Body,
                                      content(), true);
        setSecondaryText(uploading);
        temoin->addWidget(uploading);
        break;
    }
    // No step is added, and its number goes to the editing step.
    case TakeCardModel::TemoinStep::None: break;
    }

    QVBoxLayout* editing = addStep(column, step++, QStringLiteral("Pour le montage"));
    editing->addWidget(plainLabel(QStringLiteral("Envoie ta vidéo (le fichier ci-dessus) à la personne qui fait le montage : "
                                              "WeTransfer, SwissTransfer, clé USB…"),
                               content()));
    const Recording* entry = m_model->libraryEntry();
    // The entry is dereferenced in this branch without a test of its own, so offersDerush() must
    // be true only when the library holds the take.
    if (m_model->offersDerush() && m_actions.windows.offers(QStringLiteral("derush"))) {
        editing->addWidget(plainLabel(
            QStringLiteral("Tu peux d'abord la dérusher : noter les endroits à couper, avec le texte qui défile."),
            content()));
        auto* derush = actionButton(QStringLiteral("Dérusher ma vidéo"), QStringLiteral("edit-cut"), content());
        // The id is copied into a string for the click, because a pointer into the library may no
        // longer be valid by then.
        const QString id = entry->id.toString(QUuid::WithoutBraces);
        connect(derush, &QPushButton::clicked, this, [this, id] {
            m_actions.windows.open(QStringLiteral("derush"), id);
            // The user goes on in the other window, so the card closes itself.
            accept();
        });
        editing->addWidget(derush, 0, Qt::AlignLeft);
    }

    column->addWidget(divider(content()));
    auto* footer = new QHBoxLayout;
    footer->addStretch();
    auto* close = new QPushButton(QStringLiteral("J'ai compris, fermer"), content());
    // Return closes the card.
    close->setDefault(true);
    makeProminent(close);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(close);
    column->addLayout(footer);
    // The number of steps differs between builds, so the dialog is fitted again once all are in
    // place.
    adjustSize();
}

void presentTakeCards(Services services, PrompterEngine& engine, RecordingsStore& store, TemoinAnnouncements& temoins,
                      RecordingActions actions, QWidget* window)
{
    // The window is the connection's context, so no card is made after it is gone. Store and
    // announcements are captured by reference and must live as long as the connection; services
    // and actions are copied.
    QObject::connect(&engine, &PrompterEngine::takeFinished, window,
                     [services, &store, &temoins, actions, window](const FinishedTake& take) {
                         // The take is stored before the card exists, so that the card's first
                         // build can already find its library entry.
                         store.add(take);
                         auto* card = new TakeCardView(services, take, store, temoins, actions, window);
                         // open() returns at once and does not hold up the engine's signal, so the
                         // card has to live on the heap and delete itself when closed.
                         card->setAttribute(Qt::WA_DeleteOnClose);
                         card->open();
                     });
}

} // namespace lisorel
