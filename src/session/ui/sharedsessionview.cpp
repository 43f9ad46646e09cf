/*
 * Builds the Qt Widgets panel through which a person creates, joins and leaves a shared reading
 * session, and keeps it in step with that session. Clicks and typing go straight to SharedSession;
 * its change signals come back to refresh(), which rewrites the widgets from the session and from
 * a SessionPanelState, while the member rows are rebuilt apart in refreshMembers(). Widgets are
 * built before the session's signals are connected, because both methods use them without null
 * checks. BreakingLabel and NameButton keep long names from widening the panel. The view holds the
 * session by reference, so the session must outlive it.
 */
#include "session/ui/sharedsessionview.h"

#include "base/ui/colors.h"
#include "base/ui/labels.h"
#include "base/ui/symbols.h"
#include "session/sharedsession.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace lisorel {

namespace {

// Secondary leaves the switch and takes the widget's own palette, so it follows the theme; the
// other tones are fixed application colours. With no default case, a compiler can warn when a new
// tone is not handled here.
QColor toneColor(StatusTone tone, const QWidget* widget)
{
    switch (tone) {
    case StatusTone::Orange:
        return AppColors::orange();
    case StatusTone::Green:
        return AppColors::green();
    case StatusTone::Red:
        return AppColors::red();
    case StatusTone::Secondary:
        break;
    }
    return secondaryColor(widget->palette());
}

// An invalid colour, which is what the default argument gives, stands for the secondary colour of
// the label's own palette.
QLabel* caption(const QString& text, QWidget* parent, const QColor& color = {})
{
    QLabel* label = styledLabel(text, TextStyle::Footnote, parent);
    setTextColor(label, color.isValid() ? color : secondaryColor(label->palette()));
    return label;
}

// A minimum size no wider than `letters` average letters: what holds a name
// may give up width down to that.
QSize narrowedTo(QSize hint, const QFontMetrics& metrics, int letters)
{
    // Only ever lowers the width: with letters averaging 7 pixels and a limit of 8, a hint 200
    // wide becomes 56, while one 40 wide stays 40. The height is left as it was.
    hint.setWidth(std::min(hint.width(), metrics.averageCharWidth() * letters));
    return hint;
}

// A wrapped label for a text that may hold a word wider than the panel (a
// member's name, a relay's message): such a word is broken across lines rather
// than making the panel wider or being cut.
class BreakingLabel final : public QLabel {
public:
    using QLabel::QLabel;
    // Must measure with the same lines() that paintEvent() draws with, or the layout would reserve
    // a height that doesn't fit the drawn text. The margins come off the width before wrapping and
    // are added back to the height.
    int heightForWidth(int width) const override
    {
        const QMargins margins = contentsMargins();
        return lines(width - margins.left() - margins.right()).height + margins.top() + margins.bottom();
    }
    // Without this, QLabel's own minimum could be as wide as the longest word, and the layout
    // would never get narrow enough for the breaking inside words to happen.
    QSize minimumSizeHint() const override { return narrowedTo(QLabel::minimumSizeHint(), fontMetrics(), 8); }

protected:
    // Replaces QLabel's drawing altogether, as that wraps only between words. The text is laid out
    // afresh for the current width at each paint, so no cached layout can go stale when the text,
    // font or size changes.
    void paintEvent(QPaintEvent*) override
    {
        const QRect area = contentsRect();
        const Lines laid = lines(area.width());
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        // Centres the text vertically: 30 pixels of text in an area 50 high start 10 down. When
        // the area is too short the offset stays at 0, so the first lines remain visible and the
        // excess runs off the bottom.
        laid.layout->draw(&painter, QPointF(area.left(), area.top() + std::max(0, area.height() - laid.height) / 2));
    }

private:
    // QTextLayout can't be copied, so it is held by pointer to let the result be returned by
    // value. The caller owns it; heightForWidth() drops it and keeps just the height.
    struct Lines {
        std::unique_ptr<QTextLayout> layout;
        int height = 0;
    };
    Lines lines(int width) const
    {
        QString shown = text();
        // QTextLayout doesn't start a new line at a newline character, only at a line separator,
        // so line breaks in the text have to be converted first.
        shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
        Lines laid{std::make_unique<QTextLayout>(shown, font()), 0};
        QTextOption option(alignment());
        // Breaks between words where it can and inside a word only when that word alone is wider
        // than the line.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        laid.layout->setTextOption(option);
        qreal y = 0;
        laid.layout->beginLayout();
        // createLine() returns an invalid line once the whole text is placed, which ends the loop.
        // Each line needs its width set before its height is read, because the width decides which
        // characters land on it.
        for (QTextLine line = laid.layout->createLine(); line.isValid(); line = laid.layout->createLine()) {
            // The width can be zero or negative once margins are taken from a very narrow label;
            // at least 1 keeps the line width positive.
            line.setLineWidth(std::max(1, width));
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        laid.layout->endLayout();
        // Rounded up, so that a text 31.2 pixels high gets 32 and its last line isn't clipped.
        laid.height = int(std::ceil(y));
        return laid;
    }
};

// Plain text keeps a name holding angle brackets from being read as rich text. Word wrap matters
// although BreakingLabel wraps by itself: it is what makes QLabel's size policy announce a height
// that depends on the width, so that layouts call heightForWidth().
QLabel* breakingLabel(const QString& text, QWidget* parent)
{
    auto* label = new BreakingLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    return label;
}

// A button's text in the colour of a destructive action.
QString redText() { return QStringLiteral("QPushButton { color: %1; }").arg(AppColors::red().name()); }

// The style is bound to the object name because QLabel is a QFrame too: a plain QFrame selector
// would also draw a border around each label inside the card. The alpha of 89 out of 255 makes the
// line about 35 % opaque.
QFrame* card(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("card"));
    const QColor line = secondaryColor(frame->palette());
    frame->setStyleSheet(QStringLiteral("QFrame#card { border: 1px solid rgba(%1,%2,%3,89); border-radius: 10px; }")
                             .arg(line.red())
                             .arg(line.green())
                             .arg(line.blue()));
    return frame;
}

// Apart from prominent() so that a NameButton can take the same look. Default and auto-default are
// off because, in a dialog, a button with either could be pressed by Return typed in some other
// field.
void prominentStyle(QPushButton* button)
{
    button->setDefault(false);
    button->setAutoDefault(false);
    button->setStyleSheet(QStringLiteral("QPushButton { background: palette(highlight); color: palette(highlighted-text);"
                                         " border: none; border-radius: 6px; padding: 4px 12px; }"
                                         "QPushButton:disabled { background: palette(mid); }"));
}

QPushButton* prominent(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    prominentStyle(button);
    return button;
}

QPushButton* plainButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    return button;
}

} // namespace

// A button whose text holds a member's name, which can be far wider than the
// panel: it gives up width down to a few letters and then draws its text cut
// with "…"; its tooltip holds the whole text.
class NameButton final : public QPushButton {
public:
    explicit NameButton(QWidget* parent) : QPushButton(parent)
    {
        setAutoDefault(false);
        // QPushButton's usual horizontal policy treats the size hint, here the full name, as the
        // least width. Preferred lets the layout go below it, down to minimumSizeHint(); the
        // vertical policy is kept.
        setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
    }
    // The button keeps the whole text, and only painting shortens it. The size hint thus still
    // asks for room for the full name, and more of it appears as the panel widens.
    void setNameText(const QString& text)
    {
        setText(text);
        setPlainToolTip(this, text);
    }
    QSize minimumSizeHint() const override { return narrowedTo(QPushButton::minimumSizeHint(), fontMetrics(), 12); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        // The room is what the style leaves inside borders and padding, so the cut also fits
        // buttons with a style sheet. A text that fits in it comes back from elidedText()
        // unchanged.
        const int room = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width();
        option.text = option.fontMetrics.elidedText(text(), Qt::ElideRight, room);
        painter.drawControl(QStyle::CE_PushButton, option);
    }
};

// `adoptRoomScript` is what the adopt button runs; it may be empty, in which case the click does
// nothing. make() passes one that calls the session directly.
SharedSessionView::SharedSessionView(Services services, SharedSession& session, std::function<void()> adoptRoomScript,
                                     QWidget* parent)
    : QWidget(parent), m_services(services), m_session(session), m_adoptRoomScript(std::move(adoptRoomScript))
{
    setObjectName(QStringLiteral("sharedSessionView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    QLabel* intro = plainLabel(QStringLiteral("Lis le même texte à distance avec d'autres, chacun ses parties : le texte "
                                             "suit la personne qui lit, chez tout le monde (ordinateur ou navigateur)."),
                              this);
    setSecondaryText(intro);
    column->addWidget(intro);

    auto* nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(4);
    QLabel* nameTitle = plainLabel(QStringLiteral("Ton prénom (les autres le verront)"), this);
    nameTitle->setFont(textStyleFont(TextStyle::Headline, nameTitle->font()));
    nameBlock->addWidget(nameTitle);
    m_name = new QLineEdit(m_session.displayName(), this);
    m_name->setObjectName(QStringLiteral("nameField"));
    m_name->setPlaceholderText(QStringLiteral("Ton prénom"));
    m_name->setAccessibleName(m_name->placeholderText());
    // textEdited fires for the user's typing but not for setText(), so when refresh() writes the
    // session's name into the field, it isn't sent back to the session. The server field below
    // relies on the same.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) { m_session.setDisplayName(text); });
    nameBlock->addWidget(m_name);
    column->addLayout(nameBlock);

    // Both blocks live in the column for the whole life of the view; refresh() shows one and hides
    // the other, so text typed in the code field survives a stay in a room.
    m_startBlock = buildStartBlock();
    column->addWidget(m_startBlock);
    m_roomBlock = buildRoomBlock();
    column->addWidget(m_roomBlock);

    m_error = breakingLabel(QString(), this);
    m_error->setObjectName(QStringLiteral("errorLine"));
    setTextColor(m_error, AppColors::red());
    column->addWidget(m_error);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    m_technical = new QToolButton(this);
    m_technical->setObjectName(QStringLiteral("technicalSection"));
    m_technical->setText(QStringLiteral("Réglage technique (à ne changer que si on te le demande)"));
    m_technical->setCheckable(true);
    m_technical->setChecked(false);
    m_technical->setAutoRaise(true);
    m_technical->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_technical->setArrowType(Qt::RightArrow);
    m_technical->setFont(textStyleFont(TextStyle::Footnote, m_technical->font()));
    setSecondaryText(m_technical);
    column->addWidget(m_technical);
    m_server = new QLineEdit(m_session.serverURL(), this);
    m_server->setObjectName(QStringLiteral("serverField"));
    m_server->setPlaceholderText(QStringLiteral("wss://relais.exemple.fr/ws"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_server->setFont(mono);
    // Hidden to match the unchecked section button; from then on the toggled handler moves the
    // arrow and the field together.
    m_server->setVisible(false);
    connect(m_server, &QLineEdit::textEdited, this, [this](const QString& text) { m_session.setServerURL(text); });
    connect(m_technical, &QToolButton::toggled, this, [this](bool open) {
        m_technical->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_server->setVisible(open);
    });
    column->addWidget(m_server);
    // Extra height goes below, not between the blocks. (A top alignment of the
    // column instead would give it only its preferred height, too short once
    // its wrapped labels take more lines than they prefer.)
    column->addStretch(1);

    // The list compiles only while these signals all have the same signature, as `auto` must
    // deduce one type for them. A new session property shown by refresh() needs its signal here,
    // or the panel goes on showing the old value.
    for (auto changed : {&SharedSession::displayNameChanged, &SharedSession::serverURLChanged,
                         &SharedSession::stateChanged, &SharedSession::roomCodeChanged,
                         &SharedSession::membersChanged, &SharedSession::myIDChanged,
                         &SharedSession::lastErrorChanged, &SharedSession::localScriptChanged,
                         &SharedSession::roomScriptChanged, &SharedSession::callPanelOpenChanged,
                         &SharedSession::temoinStatusChanged, &SharedSession::lastTemoinChanged,
                         &SharedSession::temoinWantedChanged})
        connect(&m_session, changed, this, &SharedSessionView::refresh);
    // Rows are rebuilt only for these two signals rather than in refresh(), which also runs at
    // each letter typed in the code field. The own id counts because memberRow() takes it along
    // with the member.
    connect(&m_session, &SharedSession::membersChanged, this, &SharedSessionView::refreshMembers);
    connect(&m_session, &SharedSession::myIDChanged, this, &SharedSessionView::refreshMembers);
    refreshMembers();
    refresh();
}

// The session isn't told anything here: closing the panel leaves the user in the room, as the
// caption under the leave button promises.
SharedSessionView::~SharedSessionView() = default;

SharedSessionView* SharedSessionView::make(Services services, SharedSession& session, QWidget* parent)
{
    return new SharedSessionView(services, session, [&session] { session.adoptRoomScript(); }, parent);
}

// The returned function copies the services but refers to the session, so it must not be called
// after the session is gone. Each call makes a new view, owned by the parent it is given.
std::function<QWidget*(QWidget*)> SharedSessionView::maker(Services services, SharedSession& session)
{
    return [services, &session](QWidget* parent) -> QWidget* { return make(services, session, parent); };
}

QWidget* SharedSessionView::buildStartBlock()
{
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("startBlock"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    QFrame* createCard = card(block);
    auto* create = new QVBoxLayout(createCard);
    create->setContentsMargins(12, 12, 12, 12);
    QLabel* createTitle = plainLabel(QStringLiteral("Tu organises la séance ?"), createCard);
    createTitle->setFont(textStyleFont(TextStyle::Headline, createTitle->font(), QFont::Bold));
    create->addWidget(createTitle);
    QLabel* createHelp = plainLabel(QStringLiteral("Crée une séance : un code s'affiche, envoie-le aux autres."), createCard);
    setSecondaryText(createHelp);
    create->addWidget(createHelp);
    m_create = prominent(QStringLiteral("⊕ Créer une séance"), createCard);
    m_create->setObjectName(QStringLiteral("createButton"));
    connect(m_create, &QPushButton::clicked, this, [this] { m_session.connect(); });
    auto* createRow = new QHBoxLayout;
    createRow->addWidget(m_create);
    createRow->addStretch(1);
    create->addLayout(createRow);
    column->addWidget(createCard);

    QLabel* orLabel = plainLabel(QStringLiteral("ou"), block);
    orLabel->setAlignment(Qt::AlignHCenter);
    orLabel->setFont(textStyleFont(TextStyle::Headline, orLabel->font()));
    setSecondaryText(orLabel);
    column->addWidget(orLabel);

    QFrame* joinCard = card(block);
    auto* join = new QVBoxLayout(joinCard);
    join->setContentsMargins(12, 12, 12, 12);
    QLabel* joinTitle = plainLabel(QStringLiteral("Quelqu'un t'a envoyé un code ?"), joinCard);
    joinTitle->setFont(textStyleFont(TextStyle::Headline, joinTitle->font(), QFont::Bold));
    join->addWidget(joinTitle);
    QLabel* joinHelp = plainLabel(
        QStringLiteral("Tape-le ici (6 lettres et chiffres, par exemple K7P2QX), puis « Rejoindre »."), joinCard);
    setSecondaryText(joinHelp);
    join->addWidget(joinHelp);
    auto* joinRow = new QHBoxLayout;
    m_code = new QLineEdit(joinCard);
    m_code->setObjectName(QStringLiteral("codeField"));
    m_code->setPlaceholderText(QStringLiteral("Code reçu"));
    m_code->setAccessibleName(m_code->placeholderText());
    m_code->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The code is an input of panelState(), so each change is followed by a refresh to update the
    // join button. textChanged also covers a text set by the program; refresh() never writes to
    // this field, so it can't trigger itself here.
    connect(m_code, &QLineEdit::textChanged, this, &SharedSessionView::refresh);
    m_code->installEventFilter(this);
    joinRow->addWidget(m_code, 1);
    m_join = prominent(QStringLiteral("Rejoindre"), joinCard);
    m_join->setObjectName(QStringLiteral("joinButton"));
    connect(m_join, &QPushButton::clicked, this, &SharedSessionView::joinTyped);
    joinRow->addWidget(m_join);
    join->addLayout(joinRow);
    column->addWidget(joinCard);

    m_progress = new QProgressBar(block);
    m_progress->setObjectName(QStringLiteral("progress"));
    // An empty range turns the bar into a busy indicator: there is no measure of how far
    // connecting has come.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(6);
    column->addWidget(m_progress);
    return block;
}

QWidget* SharedSessionView::buildRoomBlock()
{
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("roomBlock"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* codeRow = new QHBoxLayout;
    m_roomCode = plainLabel(QString(), block, false);
    m_roomCode->setObjectName(QStringLiteral("roomCode"));
    QFont big = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    big.setPixelSize(34);
    big.setBold(true);
    m_roomCode->setFont(big);
    m_roomCode->setTextInteractionFlags(Qt::TextSelectableByMouse);
    codeRow->addWidget(m_roomCode, 0, Qt::AlignBaseline);
    m_copy = new QToolButton(block);
    m_copy->setObjectName(QStringLiteral("copyButton"));
    m_copy->setIcon(QIcon::fromTheme(QStringLiteral("edit-copy")));
    // Not every platform has an icon theme; without the icon the button would be blank, so it
    // shows a word instead.
    if (m_copy->icon().isNull())
        m_copy->setText(QStringLiteral("Copier"));
    m_copy->setToolTip(QStringLiteral("Copier le code à donner à l'autre personne"));
    connect(m_copy, &QToolButton::clicked, this, [this] {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            clipboard->clear();
            clipboard->setText(m_session.roomCode().value_or(QString()));
        }
    });
    codeRow->addWidget(m_copy);
    codeRow->addStretch(1);
    column->addLayout(codeRow);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    m_statusSymbol = plainLabel(QString(), block, false);
    statusRow->addWidget(m_statusSymbol);
    m_status = breakingLabel(QString(), block);
    m_status->setObjectName(QStringLiteral("statusLine"));
    statusRow->addWidget(m_status, 1);
    column->addLayout(statusRow);

    m_members = new QWidget(block);
    m_members->setObjectName(QStringLiteral("memberList"));
    m_memberRows = new QVBoxLayout(m_members);
    m_memberRows->setContentsMargins(0, 0, 0, 0);
    m_memberRows->setSpacing(4);
    column->addWidget(m_members);

    m_sameText = plainLabel(QString(), block);
    m_sameText->setObjectName(QStringLiteral("textComparison"));
    column->addWidget(m_sameText);

    // Groups the warning with its two answers, taking the room's text or sending one's own, so
    // that refresh() shows or hides them with a single call.
    m_textWarning = new QWidget(block);
    m_textWarning->setObjectName(QStringLiteral("textWarning"));
    auto* warning = new QVBoxLayout(m_textWarning);
    warning->setContentsMargins(0, 0, 0, 0);
    warning->setSpacing(8);
    m_warningText = breakingLabel(QString(), m_textWarning);
    setTextColor(m_warningText, AppColors::orange());
    warning->addWidget(m_warningText);
    auto* warningRow = new QHBoxLayout;
    m_adopt = new NameButton(m_textWarning);
    prominentStyle(m_adopt);
    m_adopt->setObjectName(QStringLiteral("adoptButton"));
    connect(m_adopt, &QPushButton::clicked, this, [this] {
        if (m_adoptRoomScript)
            m_adoptRoomScript();
    });
    warningRow->addWidget(m_adopt);
    m_share = plainButton(QStringLiteral("Envoyer mon texte"), m_textWarning);
    m_share->setObjectName(QStringLiteral("shareButton"));
    connect(m_share, &QPushButton::clicked, this, [this] {
        // With no local text there is nothing to send, and the click has no effect.
        if (const auto& local = m_session.localScript())
            m_session.shareScript(*local);
    });
    warningRow->addWidget(m_share);
    warningRow->addStretch(1);
    warning->addLayout(warningRow);
    column->addWidget(m_textWarning);

    // buildCallBlock() creates its block as a child of the view; adding it to this layout moves it
    // under the room block, so it hides along with the room.
    column->addWidget(buildCallBlock());

    // Leaving ends the room block: only a séance can be left.
    auto* leaveBlock = new QVBoxLayout;
    leaveBlock->setSpacing(4);
    leaveBlock->setContentsMargins(0, 4, 0, 0);
    m_leave = plainButton(QStringLiteral("⎋ Quitter la séance"), block);
    m_leave->setObjectName(QStringLiteral("leaveButton"));
    m_leave->setStyleSheet(redText());
    connect(m_leave, &QPushButton::clicked, this, [this] { m_session.leave(); });
    auto* leaveRow = new QHBoxLayout;
    leaveRow->addWidget(m_leave);
    leaveRow->addStretch(1);
    leaveBlock->addLayout(leaveRow);
    leaveBlock->addWidget(
        caption(QStringLiteral("Fermer cette fenêtre ne te déconnecte pas : tu restes dans la séance."), block));
    column->addLayout(leaveBlock);
    return block;
}

QWidget* SharedSessionView::buildCallBlock()
{
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("callBlock"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    QLabel* heading = plainLabel(QStringLiteral("☎ Appel audio et vidéo"), block);
    heading->setFont(textStyleFont(TextStyle::Headline, heading->font(), QFont::Bold));
    column->addWidget(heading);

    auto* row = new QHBoxLayout;
    m_joinCall = prominent(QStringLiteral("↗ Rejoindre l'appel"), block);
    m_joinCall->setObjectName(QStringLiteral("joinCallButton"));
    // Only asks the session to open the panel. The two buttons swap when callPanelOpenChanged
    // brings refresh() round, not here.
    connect(m_joinCall, &QPushButton::clicked, this, [this] { m_session.setCallPanelOpen(true); });
    row->addWidget(m_joinCall);
    m_leaveCall = plainButton(QStringLiteral("Quitter l'appel"), block);
    m_leaveCall->setObjectName(QStringLiteral("leaveCallButton"));
    m_leaveCall->setStyleSheet(redText());
    // Says outright that the user is out of the call, so that this doesn't depend on when, or
    // whether, a call view is taken down after the panel closes.
    connect(m_leaveCall, &QPushButton::clicked, this, [this] {
        m_session.setCallPanelOpen(false);
        m_session.setInCall(false);
    });
    row->addWidget(m_leaveCall);
    row->addStretch(1);
    column->addLayout(row);

    column->addSpacing(6);
    m_temoin = new QCheckBox(QStringLiteral("🎞 Filmer un témoin de l'appel"), block);
    m_temoin->setObjectName(QStringLiteral("temoinToggle"));
    m_temoin->setFont(textStyleFont(TextStyle::Headline, m_temoin->font()));
    // A refused wish leaves the switch off, also when the refusal text is the one shown already.
    connect(m_temoin, &QCheckBox::clicked, this, [this](bool on) {
        m_session.setTemoinWanted(on);
        refresh();
    });
    column->addWidget(m_temoin);
    column->addWidget(caption(
        QStringLiteral("Pendant chaque enregistrement. Une seule personne coche cette case (aussi le bouton Témoin de "
                       "l'écran de lecture). La mosaïque de l'appel (image et son de tous) est envoyée en ligne pendant "
                       "l'enregistrement ; à la fin, chacun reçoit un lien privé pour la regarder et y noter les "
                       "passages à couper. Gardé 30 jours."),
        block));

    m_temoinStatus = breakingLabel(QString(), block);
    m_temoinStatus->setObjectName(QStringLiteral("temoinStatus"));
    m_temoinStatus->setFont(textStyleFont(TextStyle::Footnote, m_temoinStatus->font(), QFont::DemiBold));
    column->addWidget(m_temoinStatus);

    m_lastTemoin = new NameButton(block);
    m_lastTemoin->setObjectName(QStringLiteral("lastTemoinLink"));
    m_lastTemoin->setFlat(true);
    m_lastTemoin->setCursor(Qt::PointingHandCursor);
    m_lastTemoin->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); text-align: left; border: none; }"));
    m_lastTemoin->setFont(textStyleFont(TextStyle::Footnote, m_lastTemoin->font()));
    connect(m_lastTemoin, &QPushButton::clicked, this, [this] {
        // The link is read at the moment of the click, so the latest one is opened. Strict mode
        // makes a malformed address an invalid QUrl instead of having Qt try to repair it.
        if (const auto& link = m_session.lastTemoin())
            QDesktopServices::openUrl(QUrl(link->url, QUrl::StrictMode));
    });
    auto* linkRow = new QHBoxLayout;
    linkRow->addWidget(m_lastTemoin);
    linkRow->addStretch(1);
    column->addLayout(linkRow);
    return block;
}

// Gathers all that the enabled and visible states depend on: the session, the code as typed and
// the wish to film. refresh() applies the result and decides none of those rules itself.
SessionPanelState SharedSessionView::panelState() const
{
    return SessionPanelState::of(m_session, m_code->text(), m_session.temoinWanted());
}

// Shared by the join button and the Return key, so both act alike. The text goes to the session as
// typed, with no trimming or check here.
void SharedSessionView::joinTyped() { m_session.join(m_code->text()); }

bool SharedSessionView::eventFilter(QObject* watched, QEvent* event)
{
    // Return in the code field joins, and goes no further: a sheet's default
    // button must not close the sheet then.
    if (watched == m_code && event->type() == QEvent::KeyPress) {
        // The cast holds because the event type was checked just before. Return and Enter are
        // separate keys in Qt, the main one and the one on the keypad; any other key goes on to
        // the field as usual.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            joinTyped();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Rewrites everything but the member rows from the current state, whichever signal came, so it can
// be called at any time and in any order once the widgets exist.
void SharedSessionView::refresh()
{
    const bool temoinOn = m_session.temoinWanted();
    const SessionPanelState panel = panelState();

    // Written only when different, because setText() moves the cursor to the end. While the user
    // types in the middle of the name, the session's signal comes back here with the same text and
    // the cursor stays put; if the session holds another text, that one is shown.
    if (m_name->text() != m_session.displayName())
        m_name->setText(m_session.displayName());
    if (m_server->text() != m_session.serverURL())
        m_server->setText(m_session.serverURL());
    m_name->setEnabled(panel.fieldsEditable);
    m_server->setEnabled(panel.fieldsEditable);

    // Always opposites, so exactly one of the two blocks is up.
    m_startBlock->setVisible(!panel.showsRoom);
    m_roomBlock->setVisible(panel.showsRoom);
    m_create->setEnabled(panel.createEnabled);
    m_join->setEnabled(panel.joinEnabled);
    m_progress->setVisible(panel.showsProgress);

    m_roomCode->setText(m_session.roomCode().value_or(QString()));
    const StatusLook look = statusLook(m_session.state().kind);
    m_statusSymbol->setText(symbolGlyph(look.symbol));
    setTextColor(m_statusSymbol, toneColor(look.tone, this));
    m_status->setText(m_session.statusText());

    const SharedSession::ScriptMatch match = m_session.scriptMatch();
    using Match = SharedSession::ScriptMatch::Kind;
    // The comparison line and the warning exclude each other. The last branch below fills the
    // warning, since Different is the kind left after Same and None; whichever widget is hidden
    // keeps its old text until it is needed again.
    m_sameText->setVisible(match.kind != Match::Different);
    m_textWarning->setVisible(match.kind == Match::Different);
    if (match.kind == Match::Same) {
        m_sameText->setText(QStringLiteral("✔ Même texte des deux côtés"));
        setTextColor(m_sameText, AppColors::green());
    } else if (match.kind == Match::None) {
        m_sameText->setText(QStringLiteral("? Pas encore de texte partagé"));
        setTextColor(m_sameText, secondaryColor(palette()));
    } else {
        m_warningText->setText(QStringLiteral("⚠ ") + differentTextWarning(match.senderName));
        m_adopt->setNameText(adoptTextButton(match.senderName));
    }

    m_joinCall->setVisible(!panel.callPanelOpen);
    m_leaveCall->setVisible(panel.callPanelOpen);
    m_joinCall->setEnabled(panel.joinCallEnabled);
    m_temoin->setChecked(temoinOn);
    m_temoin->setEnabled(panel.temoinToggleEnabled);
    m_temoinStatus->setVisible(m_session.temoinStatus().has_value());
    m_temoinStatus->setText(m_session.temoinStatus().value_or(QString()));
    // Two things can be missing: the link itself, or a text for it, as lastTemoinLinkText() may
    // return nothing. The button shows only when both are there.
    const auto link = m_session.lastTemoin() ? lastTemoinLinkText(*m_session.lastTemoin()) : std::nullopt;
    m_lastTemoin->setVisible(link.has_value());
    m_lastTemoin->setNameText(QStringLiteral("🎞 ") + link.value_or(QString()));

    // The line is hidden without an error; otherwise the warning sign alone would stand there.
    m_error->setVisible(m_session.lastError().has_value());
    m_error->setText(QStringLiteral("⚠ ") + m_session.lastError().value_or(QString()));
}

void SharedSessionView::refreshMembers()
{
    // A layout doesn't own the widgets it places: takeAt() hands over only the item, so the row
    // widget and its item are deleted one by one. Deleting a row takes its labels with it, and
    // takeAt() returns null once the layout is empty.
    while (QLayoutItem* item = m_memberRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const SessionMember& member : m_session.members()) {
        const MemberRow row = memberRow(member, m_session.myID());
        auto* line = new QWidget(m_members);
        // Holds the member's id, so each row can be found by name: id "a1" gives "member:a1".
        line->setObjectName(QStringLiteral("member:") + member.id);
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        QLabel* symbol = plainLabel(row.reading ? QStringLiteral("🎙") : QStringLiteral("👤"), line, false);
        setTextColor(symbol, row.reading ? AppColors::green() : secondaryColor(symbol->palette()));
        layout->addWidget(symbol);
        QLabel* name = breakingLabel(row.name, line);
        name->setObjectName(QStringLiteral("memberName"));
        layout->addWidget(name);
        // Captures this round's `line` and `layout` by reference, so it must not be kept beyond
        // the loop body. Badges appear in the order of the calls below.
        auto badge = [&](const QString& text, const QColor& color, const QString& tip = {}) {
            QLabel* label = caption(text, line, color);
            label->setObjectName(QStringLiteral("badge"));
            // Badges stay on one line; when space is short, the name gives way, as a BreakingLabel
            // can shrink to about 8 letters and wrap.
            label->setWordWrap(false);
            if (!tip.isEmpty())
                label->setToolTip(tip);
            layout->addWidget(label);
        };
        if (row.reading)
            badge(QStringLiteral("lit"), AppColors::green());
        if (row.call)
            badge(QStringLiteral("☎"), AppColors::blue(), QStringLiteral("Dans l'appel"));
        if (row.temoin)
            badge(QStringLiteral("🎞 filme le témoin"), secondaryColor(line->palette()));
        if (row.rec)
            badge(QStringLiteral("⏺ enregistre"), AppColors::red());
        // Takes up the spare width, keeping the name and badges together on the left.
        layout->addStretch(1);
        m_memberRows->addWidget(line);
    }
    // A box layout skips hidden widgets together with their spacing, so an empty list leaves no
    // gap between the status line and the text comparison.
    m_members->setVisible(!m_session.members().isEmpty());
}

} // namespace lisorel
