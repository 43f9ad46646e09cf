/*
 * Lays a header with the close button and the shared session panel inside one vertical scroll
 * area, in a window-modal dialog that deletes itself on closing. Signals of the session then keep
 * the button's text current, and bring the scroll back to the top when a room code appears or goes
 * away. The sheet keeps only a reference to the session, which therefore has to outlive it.
 */
#include "app/ui/sessionsheet.h"

#include "base/ui/textstyle.h"
#include "session/sharedsession.h"
#include "session/ui/sharedsessionview.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace lisorel {

SessionSheet::SessionSheet(Services services, SharedSession& session, QWidget* parent)
    : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("sessionSheet"));
    setWindowTitle(QStringLiteral("Séance à plusieurs"));
    setWindowModality(Qt::WindowModal);
    // Closing deletes the sheet, so it has to be created with new, and a pointer to it must not be
    // used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Séance à plusieurs"), content);
    title->setFont(textStyleFont(TextStyle::Headline, title->font(), QFont::Bold));
    header->addWidget(title);
    header->addStretch(1);
    m_close = new QPushButton(closeText(session), content);
    m_close->setObjectName(QStringLiteral("closeSessionSheet"));
    m_close->setDefault(true);
    m_close->setAutoDefault(true);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(m_close);
    column->addLayout(header);
    m_panel = SharedSessionView::make(services, session, content);
    column->addWidget(m_panel);
    column->addStretch(1);
    scroll->setWidget(content);

    // closeText() reads both the room code and the state, so a change of either has to refresh the
    // button.
    for (auto changed : {&SharedSession::roomCodeChanged, &SharedSession::stateChanged})
        connect(&session, changed, this, [this] { m_close->setText(closeText(m_session)); });
    // Another block in place of the one scrolled through (a séance begun, left
    // or ended): the sheet shows it from its top, the close button whole.
    connect(&session, &SharedSession::roomCodeChanged, this,
            [this, scroll, inRoom = session.roomCode().has_value()]() mutable {
                // Only a step between no code and some code counts; one code replaced by another
                // leaves the scroll position alone.
                if (m_session.roomCode().has_value() == inRoom)
                    return;
                inRoom = !inRoom;
                scroll->verticalScrollBar()->setValue(0);
            });

    // The sheet is as tall as its content but leaves 80 pixels of the screen free: with 700
    // available, a content of 900 gives a height of 620 and the rest is scrolled.
    const int wanted = content->sizeHint().height();
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const int room = screen ? screen->availableGeometry().height() - 80 : wanted;
    setFixedWidth(kWidth);
    resize(kWidth, std::min(wanted, room));
}

QString SessionSheet::closeText(const SharedSession& session)
{
    const bool engaged = session.roomCode() || session.state().kind == SharedSession::State::Kind::Connecting;
    return engaged ? QStringLiteral("Fermer (rester connecté)") : QStringLiteral("Fermer");
}

} // namespace lisorel
