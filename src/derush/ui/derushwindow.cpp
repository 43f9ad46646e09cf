/*
 * Builds the review window and keeps its widgets in step with a DerushViewModel. Buttons, sliders,
 * keys and the editor call the model; the model's signals come back to four refresh methods, which
 * read its state anew and set the widgets from it. The constructor creates the model first, as the
 * columns are built around it, then connects the signals and refreshes once by hand. The movie
 * player comes later, at the first show, through a factory given to the model.
 */
#include "derush/ui/derushwindow.h"

#include "base/ui/colors.h"
#include "base/ui/flowlayout.h"
#include "base/ui/labels.h"
#include "base/ui/roundedpanel.h"
#include "derush/timetexts.h"
#include "derush/ui/cutbar.h"
#include "derush/ui/noteslist.h"
#include "derush/ui/qtderushplayer.h"
#include "derush/ui/readtextpanel.h"

#include <QGraphicsScene>
#include <QGraphicsVideoItem>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace lisorel {

// The movie, fitted in 16:9 and clipped to rounded corners.
class VideoView final : public QGraphicsView {
public:
    explicit VideoView(QWidget* parent) : QGraphicsView(parent)
    {
        setObjectName(QStringLiteral("videoView"));
        // The view owns the scene and the scene owns the item, so neither needs deleting here.
        setScene(new QGraphicsScene(this));
        m_item = new QGraphicsVideoItem;
        m_item->setAspectRatioMode(Qt::KeepAspectRatio);
        scene()->addItem(m_item);
        setBackgroundBrush(Qt::black);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFocusPolicy(Qt::ClickFocus);
        // The policy flag and the overrides below tell the layout that the height follows the
        // width: 640 wide asks for 360 high.
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    QGraphicsVideoItem* item() const { return m_item; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return int(std::lround(width * 9.0 / 16.0)); }
    QSize sizeHint() const override { return {640, 360}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // The item and the scene rectangle both take the viewport's size, so one scene unit is one
        // pixel and there is nothing to scroll. KeepAspectRatio then leaves black bars where the
        // movie's shape differs.
        QGraphicsView::resizeEvent(event);
        const QSizeF size = viewport()->size();
        m_item->setSize(size);
        scene()->setSceneRect(QRectF(QPointF(0, 0), size));
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        // The mask cuts the widget itself, so the corners show what lies behind the view; it has
        // to be rebuilt for each size.
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

private:
    QGraphicsVideoItem* m_item;
};

namespace {

// The player and its transport: Space plays or pauses while the focus is here,
// unless a child takes the key itself.
class PlayerArea final : public QWidget {
public:
    PlayerArea(DerushViewModel& model, QWidget* parent) : QWidget(parent), m_model(model)
    {
        setObjectName(QStringLiteral("playerArea"));
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
            m_model.togglePlayback();
            event->accept();
            return;
        }
        // Other keys go to the base class, which lets them travel on to the parent widgets.
        QWidget::keyPressEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // A click on the area takes the focus from the note editor, so that Space plays again
        // instead of typing.
        setFocus(Qt::MouseFocusReason);
        QWidget::mousePressEvent(event);
    }

private:
    DerushViewModel& m_model;
};

// The texts are UTF-8 literals and must be read with QString::fromUtf8, as the labels hold symbols
// outside Latin-1.
struct KindButton {
    DerushNote::Kind kind;
    const char* label;
    const char* help;
};
// The order here is the order of the buttons. The coupe entry must stay: buildKindButtons takes
// m_cutButton from it, and refreshCapture uses that pointer without a test.
constexpr KindButton kKindButtons[] = {
    {DerushNote::Kind::coupe, "✂︎ Couper",
     "Passage à couper : appuie au début du passage, avance, puis appuie à la fin"},
    {DerushNote::Kind::note, "📝 Observation", "Observation"},
    {DerushNote::Kind::debut, "⟦ Début", "Début"},
    {DerushNote::Kind::fin, "⟧ Fin", "Fin"},
    {DerushNote::Kind::generale, "💬 Commentaire", "Commentaire"},
};

} // namespace

// For a window that owns its library: the pointer ends up in m_ownLibrary and lives as long as the
// window.
DerushWindow::DerushWindow(Services services, std::unique_ptr<DerushLibrary> library, QUuid recordingID,
                           DerushWindowOptions options, QWidget* parent)
    : DerushWindow(services, std::move(library), nullptr, recordingID, options, parent)
{
}

// For a library that belongs to the caller, which must keep it alive as long as the window.
DerushWindow::DerushWindow(Services services, DerushLibrary& library, QUuid recordingID, DerushWindowOptions options,
                           QWidget* parent)
    : DerushWindow(services, nullptr, &library, recordingID, options, parent)
{
}

// Both public constructors end here. A borrowed library is used when there is one, otherwise the
// owned one, so one of the two must be set.
DerushWindow::DerushWindow(Services services, std::unique_ptr<DerushLibrary> ownLibrary, DerushLibrary* library,
                           QUuid recordingID, DerushWindowOptions options, QWidget* parent)
    : QWidget(parent), m_ownLibrary(std::move(ownLibrary))
{
    setObjectName(QStringLiteral("derushWindow"));
    DerushDialogs* dialogs = options.dialogs;
    // Dialogs given in the options stay the caller's and must outlive the model; without them the
    // window makes and keeps its own.
    if (!dialogs) {
        m_ownDialogs = std::make_unique<QtDerushDialogs>(this, options.alert);
        dialogs = m_ownDialogs.get();
    }
    Clock& clock = services.clock;
    // The factory reads m_videoItem and m_volume through this when it is called, not now. They are
    // set further down by buildLeftColumn, so the model must not be asked for a player before the
    // widgets exist. The clock is captured by reference and must outlive the model.
    m_model = std::make_unique<DerushViewModel>(
        services, library ? *library : *m_ownLibrary, recordingID,
        [this, &clock](const QString& path) -> std::unique_ptr<DerushPlayer> {
            auto player = std::make_unique<QtDerushPlayer>(path, clock, m_videoItem);
            // A new player starts at the slider's volume, even if the slider was moved before
            // there was a player.
            if (m_volume)
                player->setVolume(float(m_volume->value()) / 100.0f);
            // The model owns the player. This plain pointer is kept so that the volume slider can
            // reach it.
            m_player = player.get();
            return player;
        },
        *dialogs);

    // The order of the pages counts: refreshRecording selects 0 for the text about a missing take
    // and 1 for the review.
    m_pages = new QStackedWidget(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_pages);

    QLabel* gone = styledLabel(QStringLiteral("Cette prise n'est plus dans « Mes enregistrements »."), TextStyle::Body, this, true);
    gone->setObjectName(QStringLiteral("goneText"));
    gone->setContentsMargins(40, 40, 40, 40);
    gone->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_pages->addWidget(gone);

    auto* review = new QWidget(this);
    auto* reviewLayout = new QHBoxLayout(review);
    reviewLayout->setContentsMargins(18, 18, 18, 18);
    m_splitter = new QSplitter(Qt::Horizontal, review);
    m_splitter->setObjectName(QStringLiteral("derushColumns"));
    m_splitter->setChildrenCollapsible(false);
    // Needs m_model, since the widgets built there connect to it or hold a reference to it.
    m_splitter->addWidget(buildLeftColumn());
    m_readText = new ReadTextPanel(*m_model, m_splitter);
    m_splitter->addWidget(m_readText);
    m_notes = new NotesColumn(*m_model, m_splitter);
    m_splitter->addWidget(m_notes);
    // Extra width goes to the video column first; the sizes below are the starting widths of the
    // three columns.
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setSizes({440, 300, 340});
    reviewLayout->addWidget(m_splitter);
    m_pages->addWidget(review);
    setMinimumSize(1000, 600);

    // Escape closes the form first, then an open cut; Ctrl+Return adds the note.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, m_model.get(), &DerushViewModel::cancelOnEscape);
    // Return and the keypad's Enter are different keys in Qt, so each gets a shortcut. The context
    // lets them work while the focus is in the window or one of its children, the note editor
    // included.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* add = new QShortcut(keys, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(add, &QShortcut::activated, m_model.get(), &DerushViewModel::addPendingNote);
    }

    connect(m_model.get(), &DerushViewModel::recordingChanged, this, &DerushWindow::refreshRecording);
    connect(m_model.get(), &DerushViewModel::captureChanged, this, &DerushWindow::refreshCapture);
    // The editor sends its text to the model, and the model's signal comes back here. The
    // comparison ends that circle, and it also spares the editor a setPlainText while typing,
    // which would move the cursor to the start and clear the undo history.
    connect(m_model.get(), &DerushViewModel::pendingTextChanged, this, [this] {
        if (m_formEditor->toPlainText() != m_model->pendingText())
            m_formEditor->setPlainText(m_model->pendingText());
    });
    connect(m_model.get(), &DerushViewModel::nowChanged, this, &DerushWindow::refreshTime);
    connect(m_model.get(), &DerushViewModel::durationChanged, this, &DerushWindow::refreshTime);
    connect(m_model.get(), &DerushViewModel::notesChanged, this, &DerushWindow::refreshTime);
    connect(m_model.get(), &DerushViewModel::playerChanged, this, &DerushWindow::refreshPlayer);
    connect(m_model.get(), &DerushViewModel::playingChanged, this, &DerushWindow::refreshPlayer);
    // The connections only report later changes, so each refresh runs once to show the state the
    // model already has.
    refreshRecording();
    refreshCapture();
    refreshTime();
    refreshPlayer();
}

DerushWindow::~DerushWindow()
{
    // The widgets stop listening before the model and its player go.
    QObject::disconnect(m_model.get(), nullptr, nullptr, nullptr);
    // Done by hand in the destructor's body, while the library and the dialogs given to the model
    // still exist, and before the base class deletes the child widgets.
    m_model.reset();
}

void DerushWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window gets a show event each time it is shown again; the flag makes the player setup run
    // at the first one only.
    if (!m_shown) {
        m_shown = true;
        m_model->setupPlayer();
    }
}

// Stacks the title, the player, the kind buttons, the cut bar, the banner and the note form. Texts
// created empty here are filled by the refresh methods, which also hide the parts that don't apply
// at the moment.
QWidget* DerushWindow::buildLeftColumn()
{
    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("leftColumn"));
    column->setMinimumWidth(420);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 8, 0);
    layout->setSpacing(10);

    auto* header = new QVBoxLayout;
    header->setSpacing(2);
    m_title = styledLabel(QString(), TextStyle::Title2, column, true);
    m_title->setObjectName(QStringLiteral("derushTitle"));
    header->addWidget(m_title);
    QLabel* privacy = styledLabel(QStringLiteral("Ta vidéo et tes notes restent sur cet ordinateur."), TextStyle::Callout, column, false);
    setSecondaryText(privacy);
    header->addWidget(privacy);
    layout->addLayout(header);

    layout->addWidget(buildPlayerArea());
    layout->addWidget(buildKindButtons());
    m_cutBar = new CutBar(*m_model, column);
    layout->addWidget(m_cutBar);

    // Seen only while a cut is open: refreshCapture shows it and writes the time the cut began.
    m_banner = new RoundedPanel(8, column);
    m_banner->setObjectName(QStringLiteral("cutBanner"));
    m_banner->setFill(withAlpha(AppColors::red(), 0.12));
    m_banner->setOutline(withAlpha(AppColors::red(), 0.6));
    auto* bannerLayout = new QVBoxLayout(m_banner);
    bannerLayout->setContentsMargins(8, 8, 8, 8);
    m_bannerText = styledLabel(QString(), TextStyle::Callout, m_banner, true);
    bannerLayout->addWidget(m_bannerText);
    layout->addWidget(m_banner);

    layout->addWidget(buildPendingForm());
    // The stretch takes the spare height, so the parts stay together at the top when the form or
    // the banner is hidden.
    layout->addStretch(1);
    return column;
}

QWidget* DerushWindow::buildPlayerArea()
{
    auto* area = new PlayerArea(*m_model, this);
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // refreshPlayer selects page 0 for the player and page 1 for the missing video, so the pages
    // must be added in that order.
    m_playerPages = new QStackedWidget(area);

    auto* playerPage = new QWidget(area);
    auto* playerLayout = new QVBoxLayout(playerPage);
    playerLayout->setContentsMargins(0, 0, 0, 0);
    playerLayout->setSpacing(6);
    m_video = new VideoView(playerPage);
    // Kept for the player factory, which hands it to each new player as the place to show the
    // picture.
    m_videoItem = m_video->item();
    playerLayout->addWidget(m_video);
    auto* transport = new QHBoxLayout;
    m_playButton = new QToolButton(playerPage);
    m_playButton->setObjectName(QStringLiteral("playButton"));
    m_playButton->setAutoRaise(true);
    connect(m_playButton, &QToolButton::clicked, m_model.get(), &DerushViewModel::togglePlayback);
    m_position = new QSlider(Qt::Horizontal, playerPage);
    m_position->setObjectName(QStringLiteral("positionSlider"));
    // The slider counts in milliseconds: an arrow key moves 0.1 s and a page step 5 s. The range
    // stays empty until refreshTime learns the duration.
    m_position->setRange(0, 0);
    m_position->setSingleStep(100);
    m_position->setPageStep(5000);
    m_position->setToolTip(QStringLiteral("Position dans la vidéo"));
    m_position->setAccessibleName(m_position->toolTip());
    // Reads sliderPosition and not value, because actionTriggered is sent before the value follows
    // the new position. A position of 12500 asks for 12.5 s.
    auto seekToSlider = [this] { m_model->scrub(double(m_position->sliderPosition()) / 1000.0); };
    connect(m_position, &QSlider::sliderMoved, this, seekToSlider);
    // Covers arrow keys, page steps and the like. A drag is left out because sliderMoved already
    // reports it, and it would otherwise scrub twice.
    connect(m_position, &QSlider::actionTriggered, this, [this, seekToSlider](int action) {
        if (action != QAbstractSlider::SliderMove)
            seekToSlider();
    });
    m_clock = styledLabel(QString(), TextStyle::Callout, playerPage, false);
    m_clock->setObjectName(QStringLiteral("playerClock"));
    // Digits of equal width keep the clock from changing size, and the slider beside it from
    // shifting, as the time runs.
    QFont digits = m_clock->font();
    digits.setStyleHint(QFont::Monospace);
    digits.setFamily(QStringLiteral("monospace"));
    m_clock->setFont(digits);
    auto* volumeIcon = new QLabel(playerPage);
    volumeIcon->setPixmap(style()->standardIcon(QStyle::SP_MediaVolume).pixmap(16, 16));
    m_volume = new QSlider(Qt::Horizontal, playerPage);
    m_volume->setObjectName(QStringLiteral("volumeSlider"));
    m_volume->setRange(0, 100);
    m_volume->setValue(100);
    m_volume->setMaximumWidth(90);
    m_volume->setToolTip(QStringLiteral("Volume"));
    m_volume->setAccessibleName(m_volume->toolTip());
    // Maps 0–100 to 0–1, so 80 gives 0.8. Without a player the value simply stays in the slider,
    // where the factory reads it later.
    connect(m_volume, &QSlider::valueChanged, this, [this](int value) {
        if (m_player)
            m_player->setVolume(float(value) / 100.0f);
    });
    transport->addWidget(m_playButton);
    transport->addWidget(m_position, 1);
    transport->addWidget(m_clock);
    transport->addWidget(volumeIcon);
    transport->addWidget(m_volume);
    playerLayout->addLayout(transport);
    m_playerPages->addWidget(playerPage);

    auto* missing = new RoundedPanel(10, area);
    missing->setObjectName(QStringLiteral("missingVideo"));
    missing->setFill(withAlpha(palette().color(QPalette::WindowText), 0.12));
    // Keeps the page tall enough to stand in for the picture when the video can't be found.
    missing->setMinimumHeight(240);
    auto* missingLayout = new QVBoxLayout(missing);
    missingLayout->setSpacing(8);
    missingLayout->addStretch(1);
    QLabel* missingText = styledLabel(QStringLiteral("La vidéo n'est plus à son emplacement d'origine (déplacée ou supprimée)."),
                                TextStyle::Body, missing, true);
    missingText->setAlignment(Qt::AlignCenter);
    missingLayout->addWidget(missingText);
    auto* relink = new QPushButton(QStringLiteral("Retrouver la vidéo…"), missing);
    relink->setObjectName(QStringLiteral("relinkButton"));
    relink->setDefault(true);
    connect(relink, &QPushButton::clicked, m_model.get(), &DerushViewModel::relinkVideo);
    missingLayout->addWidget(relink, 0, Qt::AlignHCenter);
    missingLayout->addStretch(1);
    m_playerPages->addWidget(missing);

    layout->addWidget(m_playerPages);
    return area;
}

QWidget* DerushWindow::buildKindButtons()
{
    m_kindRow = new QWidget(this);
    m_kindRow->setObjectName(QStringLiteral("kindButtons"));
    auto* layout = new FlowLayout(m_kindRow);
    for (const KindButton& kind : kKindButtons) {
        auto* button = new QPushButton(QString::fromUtf8(kind.label), m_kindRow);
        button->setObjectName(QStringLiteral("kind_") + DerushNote::rawValue(kind.kind));
        button->setToolTip(QString::fromUtf8(kind.help));
        button->setAutoDefault(false);
        // A click on these buttons doesn't take the focus, so it stays where it was: in the player
        // area, Space goes on playing and pausing. The Tab key still reaches them.
        button->setFocusPolicy(Qt::TabFocus);
        connect(button, &QPushButton::clicked, this, [this, k = kind.kind] { m_model->pressKind(k); });
        // This button is kept because its label changes while a cut is open.
        if (kind.kind == DerushNote::Kind::coupe)
            m_cutButton = button;
        layout->addWidget(button, false);
    }
    // Part of the same row, so it is disabled with the kind buttons when there is no player;
    // refreshCapture shows it while a cut is open.
    m_cancelCut = new QPushButton(QStringLiteral("Annuler la coupe"), m_kindRow);
    m_cancelCut->setObjectName(QStringLiteral("cancelCut"));
    m_cancelCut->setAutoDefault(false);
    connect(m_cancelCut, &QPushButton::clicked, m_model.get(), &DerushViewModel::cancelCut);
    layout->addWidget(m_cancelCut, false);
    return m_kindRow;
}

QWidget* DerushWindow::buildPendingForm()
{
    m_form = new QWidget(this);
    m_form->setObjectName(QStringLiteral("pendingForm"));
    auto* layout = new QVBoxLayout(m_form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_formHeading = styledLabel(QString(), TextStyle::Callout, m_form, false);
    m_formHeading->setFont(textStyleFont(TextStyle::Callout, m_form->font(), QFont::DemiBold));
    layout->addWidget(m_formHeading);
    m_formEditor = new QPlainTextEdit(m_form);
    m_formEditor->setObjectName(QStringLiteral("pendingEditor"));
    m_formEditor->setMinimumHeight(70);
    m_formEditor->setMaximumHeight(140);
    // Tab moves on to the form's buttons instead of typing a tab into the note.
    m_formEditor->setTabChangesFocus(true);
    // Each edit goes to the model at once, so addPendingNote needs no text from the window and the
    // shortcut and the button can share it.
    connect(m_formEditor, &QPlainTextEdit::textChanged, this,
            [this] { m_model->setPendingText(m_formEditor->toPlainText()); });
    layout->addWidget(m_formEditor);
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Ajouter"), m_form);
    add->setObjectName(QStringLiteral("addNote"));
    add->setDefault(true);
    add->setToolTip(QStringLiteral("Ctrl+Entrée"));
    connect(add, &QPushButton::clicked, m_model.get(), &DerushViewModel::addPendingNote);
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), m_form);
    cancel->setObjectName(QStringLiteral("cancelNote"));
    cancel->setToolTip(QStringLiteral("Échap"));
    connect(cancel, &QPushButton::clicked, m_model.get(), &DerushViewModel::cancelPending);
    buttons->addWidget(add);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    return m_form;
}

// Shows the page for a take that exists or is gone, and hides the read-text column when the take
// has no text.
void DerushWindow::refreshRecording()
{
    m_pages->setCurrentIndex(m_model->hasRecording() ? 1 : 0);
    m_title->setText(m_model->headerTitle());
    m_readText->setVisible(m_model->derushText() != nullptr);
}

// Sets everything that depends on an open cut or a note being written. The cut button, its cancel
// button and the banner follow cutStart; the form follows pending.
void DerushWindow::refreshCapture()
{
    const auto cutStart = m_model->cutStart();
    m_cutButton->setText(cutStart ? QStringLiteral("✂︎ Fin de coupe") : QStringLiteral("✂︎ Couper"));
    m_cancelCut->setVisible(cutStart.has_value());
    m_banner->setVisible(cutStart.has_value());
    if (cutStart)
        m_bannerText->setText(QStringLiteral("✂︎ Coupe commencée à ") + clockText(cutStart)
                              + QStringLiteral(" — avance jusqu'à la fin du passage, puis « Fin de coupe ». Échap : annuler."));
    // Asks whether the form is shown relative to this window, which also works while the window
    // itself is hidden. It is read before setVisible so that the code below can tell a form just
    // opened from one already open.
    const bool wasShown = m_form->isVisibleTo(this);
    m_form->setVisible(m_model->pending().has_value());
    if (m_model->pending()) {
        m_formHeading->setText(m_model->pendingHeading());
        m_formEditor->setPlaceholderText(m_model->pendingPlaceholder());
        // Replaces the text only when it differs, to leave the cursor alone while the user types.
        if (m_formEditor->toPlainText() != m_model->pendingText())
            m_formEditor->setPlainText(m_model->pendingText());
        // The focus goes to the editor when the form opens, not at each later refresh, which would
        // pull it away from another widget.
        if (!wasShown)
            m_formEditor->setFocus(Qt::OtherFocusReason);
    }
    m_cutBar->setVisible(m_model->showsCutBar());
    m_cutBar->update();
}

void DerushWindow::refreshTime()
{
    // Seconds become the slider's milliseconds: 12.5 s gives 12500.
    const int length = int(std::lround(m_model->duration() * 1000.0));
    if (m_position->maximum() != length)
        m_position->setRange(0, length);
    // While the user holds the handle it is left alone, or playback would pull it back from under
    // the pointer. The blocker keeps this move from being signalled as a change of value.
    if (!m_position->isSliderDown()) {
        const QSignalBlocker blocker(m_position);
        m_position->setValue(int(std::lround(m_model->now() * 1000.0)));
    }
    m_clock->setText(clockText(m_model->now()) + QStringLiteral(" / ") + clockText(m_model->duration()));
    // The bar holds no time of its own, so it must be repainted here for the playhead to move and
    // for changed notes to appear.
    m_cutBar->setVisible(m_model->showsCutBar());
    m_cutBar->update();
}

void DerushWindow::refreshPlayer()
{
    m_playerPages->setCurrentIndex(m_model->hasPlayer() ? 0 : 1);
    m_kindRow->setEnabled(m_model->hasPlayer());
    const bool playing = m_model->isPlaying();
    // The icon and the texts name what a press will do, not the present state: a playing movie
    // shows the pause sign.
    m_playButton->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    m_playButton->setToolTip(playing ? QStringLiteral("Pause (Espace)") : QStringLiteral("Lecture (Espace)"));
    m_playButton->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Lecture"));
}

} // namespace lisorel
