/*
 * Shows one script of the store for editing, with its format bar, action row and help. The text is
 * loaded at once when short and in the background when long, and m_loading holds back saves,
 * shares and imports until it is shown. Edits go out through save() to the store and to the
 * sharing; changes made elsewhere come back through showPeerText() for a peer and
 * takeUpStoredText() for another window. m_knownRtf and m_knownText hold the last stored bytes and
 * the matching editor text, by which a real change is told from an echo.
 */
#include "app/ui/editorview.h"

#include "settings/ui/helppanelview.h"

#include "app/importfolder.h"
#include "app/richtextcommands.h"
#include "app/scriptrowtext.h"
#include "app/ui/alerts.h"
#include "app/ui/sessionsheet.h"
#include "base/background.h"
#include "base/ui/colors.h"
#include "base/ui/flowlayout.h"
#include "base/ui/labels.h"
#include "base/ui/textstyle.h"
#include "script/importer.h"
#include "script/rtf.h"
#include "script/textcoloring.h"
#include "session/sharedsession.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace lisorel {

namespace {

// Draws a filled dot of `color`, or a grey circle with a cross, for which `color` is not used.
QIcon dotIcon(const QColor& color, bool cross = false)
{
    // 32 pixels at a ratio of 2 make a 16 by 16 drawing area, so the coordinates below run from 0
    // to 16 and match the 16-point icon size of the buttons.
    QPixmap pixmap(32, 32);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (cross) {
        painter.setPen(QPen(QColor(90, 90, 90), 1.4));
        painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        painter.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
        painter.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    }
    return QIcon(pixmap);
}

// A format-bar button. It is reached with Tab (a click leaves the keyboard focus
// in the text) and draws a ring while it has the focus, which the widget style
// does not do for tool buttons.
class FormatButton : public QToolButton {
public:
    explicit FormatButton(QWidget* parent) : QToolButton(parent) { setFocusPolicy(Qt::TabFocus); }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QToolButton::paintEvent(event);
        if (!hasFocus())
            return;
        QPainter painter(this);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on the line: moved in by 1, the ring covers the outermost
        // 2 points and nothing of it is clipped.
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
};

QToolButton* toolbarButton(QWidget* parent, const QString& name, const QString& theme, const QString& glyph,
                           const QString& help)
{
    auto* button = new FormatButton(parent);
    button->setObjectName(name);
    button->setFixedSize(32, 28);
    button->setIcon(QIcon::fromTheme(theme));
    // An icon theme may lack this icon; the letter then stands in for it, so the button is never
    // blank.
    if (button->icon().isNull())
        button->setText(glyph);
    button->setToolTip(help);
    return button;
}

QPushButton* actionButton(QWidget* parent, const QString& name, const QString& label, const QString& theme)
{
    auto* button = new QPushButton(label, parent);
    button->setObjectName(name);
    button->setIcon(QIcon::fromTheme(theme));
    return button;
}

// Qt's own descriptions of a read error are in English; the alert speaks French.
QString readErrorText(const QString& path)
{
    const QFileInfo file(path);
    const QString name = QStringLiteral("« ") + file.fileName() + QStringLiteral(" »");
    // Asked before isReadable(), which is false for a missing file too and would blame the
    // permissions.
    if (!file.exists())
        return QStringLiteral("Le fichier ") + name + QStringLiteral(" n'a pas pu être ouvert car il n'existe pas.");
    if (!file.isReadable())
        return QStringLiteral("Le fichier ") + name
               + QStringLiteral(" n'a pas pu être ouvert car tu n'as pas l'autorisation de le lire.");
    return QStringLiteral("Le fichier ") + name + QStringLiteral(" n'a pas pu être lu.");
}

QString dotStyle(const QColor& color)
{
    // The radius is half of the 8-point label, which makes the square a disc.
    return QStringLiteral("background: %1; border-radius: 4px;").arg(color.name());
}

} // namespace

// The order matters: the widgets are built first, then the signals connected, and the text loaded
// last, since loading and the update methods below use the editor, the buttons and the help panel
// without checking that they exist.
EditorView::EditorView(Services services, ScriptStore& store, ScriptSharing& sharing, const QUuid& scriptID,
                       QWidget* parent)
    : QWidget(parent), m_services(services), m_store(store), m_sharing(sharing), m_scriptID(scriptID),
      m_helpSettings(services.defaults), m_scheduler(services.scheduler)
{
    setObjectName(QStringLiteral("editor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);

    column->addWidget(makeFormatBar());

    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("textBox"));
    box->setStyleSheet(QStringLiteral(
        "#textBox { background: palette(base); border: 1px solid rgb(217, 217, 217); border-radius: 8px; }"));
    auto* boxLayout = new QGridLayout(box);
    boxLayout->setContentsMargins(6, 6, 2, 6);
    m_editor = new RichTextEditor(services, box);
    m_editor->setTextMargin(14);
    m_editor->setAccessibleName(QStringLiteral("Texte du script"));
    boxLayout->addWidget(m_editor, 0, 0);
    m_placeholder = new QLabel(placeholderText(), box);
    m_placeholder->setObjectName(QStringLiteral("placeholder"));
    m_placeholder->setTextFormat(Qt::PlainText);
    m_placeholder->setWordWrap(true);
    // 24 from the box's edge: its 1-point border, the layout's 6, then this padding
    // (a style sheet overrides contents margins, so the padding is set here).
    m_placeholder->setStyleSheet(QStringLiteral("color: rgb(153, 153, 153); padding: 17px;"));
    // The label lies over the editor in the same grid cell; without this, a click on the hint
    // would not reach the text beneath.
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    boxLayout->addWidget(m_placeholder, 0, 0, Qt::AlignTop);
    column->addWidget(box, 1);
    m_controller.setEditor(m_editor);

    column->addWidget(makeActionRow());
    column->addWidget(makeHelpPanel());

    // The file dialog and the error alert are held as functions, so a caller can put others in
    // their place; both are tested for being set before they are called.
    chooseImportFile = [this] {
        const QString file = QFileDialog::getOpenFileName(
            this, QStringLiteral("Importer un fichier"), ImportFolder::startFolder(m_services.defaults),
            QStringLiteral("Textes (*.rtf *.txt *.text *.md);;Tous les fichiers (*)"));
        ImportFolder::remember(m_services.defaults, file);
        return file;
    };
    showImportError = [this](const QString& message) {
        showAlert(this, QStringLiteral("Import impossible"), message, {{QStringLiteral("OK"), QMessageBox::AcceptRole}});
    };

    connect(m_editor, &RichTextEditor::edited, this, [this] { save(false); });
    connect(m_editor, &QTextEdit::textChanged, this, &EditorView::updateEmptyState);
    connect(&m_store, &ScriptStore::pendingSaveIDsChanged, this, &EditorView::updateSaveState);
    connect(&m_store, &ScriptStore::writeProblemChanged, this, &EditorView::updateSaveState);
    // Another main window's editor of this script wrote: this one shows it too, so
    // that its next keystroke does not write over it. Taken up once the write is
    // done, since a peer's text is merged by the sharing right after it is stored.
    connect(&m_store, &ScriptStore::scriptsChanged, this, [this] {
        // The editor's own writes leave m_knownRtf equal to the stored bytes and so schedule
        // nothing. A script removed from the store is ignored as well.
        if (const auto stored = m_store.script(m_scriptID); stored && stored->rtfData != m_knownRtf)
            m_takeUp.schedule(m_scheduler, 0, [this] { takeUpStoredText(); });
    });
    connect(&m_helpSettings, &HelpPanelSettings::showHelpChanged, this, &EditorView::updateHelp);

    // The format buttons name these keys in their help texts.
    // The format keys act on the editor; the reading screen's and the help's keys
    // act from anywhere in the window, the script list included.
    const auto bind = [this](const QKeySequence& keys, auto action, Qt::ShortcutContext context) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(context);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    bind(QKeySequence::Bold, [this] { m_controller.toggleBold(); }, Qt::WidgetWithChildrenShortcut);
    bind(QKeySequence::Italic, [this] { m_controller.toggleItalic(); }, Qt::WidgetWithChildrenShortcut);
    bind(QKeySequence::Underline, [this] { m_controller.toggleUnderline(); }, Qt::WidgetWithChildrenShortcut);
    bind(QKeySequence(Qt::CTRL | Qt::Key_Return), [this] {
        // The key follows the button's state, so a blank text does not open the reading screen
        // this way either.
        if (m_launchButton->isEnabled())
            launchReading();
    }, Qt::WindowShortcut);
    bind(QKeySequence(Qt::CTRL | Qt::Key_Question), [this] {
        if (m_openHelpWindow)
            m_openHelpWindow();
    }, Qt::WindowShortcut);

    reloadFromStore();
    updateEmptyState();
    updateSaveState();
    updateHelp();
}

EditorView::~EditorView()
{
    // The busy cursor belongs to the whole application: an editor closed during an import would
    // otherwise leave it on every window.
    setImporting(false);
    // What was typed and is not written yet stays with the store.
    m_store.releaseKeeper(*this);
    // Detaching may announce a waiting edit and calls back currentText() and document(), so it
    // must happen here, while the members and the child editor still exist.
    m_sharing.detach(*this);
}

QString EditorView::placeholderText()
{
    return QStringLiteral("Colle ton texte ici… puis clique sur « Écran de lecture »");
}

QWidget* EditorView::makeFormatBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("formatBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);

    struct Format {
        const char* name;
        const char* theme;
        const char* glyph;
        const char* help;
        void (RichTextController::*action)();
    };
    // One row per button: object name, theme icon, fallback letter, help text and the controller
    // method it calls. A new simple format needs only a row here, and a key bound in the
    // constructor if its help names one.
    const Format formats[] = {
        {"boldButton", "format-text-bold", "G", "Gras (Ctrl+B)", &RichTextController::toggleBold},
        {"italicButton", "format-text-italic", "I", "Italique (Ctrl+I)", &RichTextController::toggleItalic},
        {"underlineButton", "format-text-underline", "S", "Souligné (Ctrl+U)", &RichTextController::toggleUnderline},
        {"bulletButton", "format-list-unordered", "•", "Liste à puces", &RichTextController::toggleBullet},
    };
    for (const Format& format : formats) {
        // The names and themes are plain ASCII, but the letters and help texts hold accents and a
        // bullet, which Latin-1 decoding of these UTF-8 literals would garble.
        QToolButton* button = toolbarButton(bar, QLatin1String(format.name), QLatin1String(format.theme),
                                            QString::fromUtf8(format.glyph), QString::fromUtf8(format.help));
        QFont glyphFont = button->font();
        // The fallback letter wears the format it applies: bold G, italic I, underlined S. The
        // bullet matches none of the three and stays plain.
        glyphFont.setBold(format.action == &RichTextController::toggleBold);
        glyphFont.setItalic(format.action == &RichTextController::toggleItalic);
        glyphFont.setUnderline(format.action == &RichTextController::toggleUnderline);
        button->setFont(glyphFont);
        // Copied out for the lambda: `format` refers to the local table, which is gone by the time
        // the button is clicked.
        const auto action = format.action;
        connect(button, &QToolButton::clicked, this, [this, action] { (m_controller.*action)(); });
        row->addWidget(button);
    }

    auto* divider = new QFrame(bar);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(18);
    row->addWidget(divider);

    for (const TextColorChoice& choice : textColorChoices()) {
        const QColor color = TextColoring::colorFromHex(choice.hex);
        auto* dot = new FormatButton(bar);
        dot->setObjectName(QStringLiteral("colorButton-") + choice.name);
        dot->setAutoRaise(true);
        dot->setIcon(dotIcon(color));
        dot->setIconSize(QSize(16, 16));
        dot->setToolTip(QStringLiteral("Texte en ") + choice.name.toLower());
        // The button shows only an icon, so a screen reader needs this name to tell one colour
        // from another.
        dot->setAccessibleName(dot->toolTip());
        connect(dot, &QToolButton::clicked, this, [this, color] { m_controller.setColor(color); });
        row->addWidget(dot);
    }
    auto* noColor = new FormatButton(bar);
    noColor->setObjectName(QStringLiteral("noColorButton"));
    noColor->setAutoRaise(true);
    noColor->setIcon(dotIcon(Qt::black, true));
    noColor->setIconSize(QSize(16, 16));
    noColor->setToolTip(QStringLiteral("Sans couleur"));
    noColor->setAccessibleName(noColor->toolTip());
    // No colour is passed as nullopt rather than as black, which would be a colour like the
    // others.
    connect(noColor, &QToolButton::clicked, this, [this] { m_controller.setColor(std::nullopt); });
    row->addWidget(noColor);
    row->addStretch(1);
    return bar;
}

QWidget* EditorView::makeActionRow()
{
    auto* bar = new QWidget(this);
    // A narrow window wraps the row instead of being held wide by it.
    auto* row = new FlowLayout(bar, 12);

    m_launchButton = actionButton(bar, QStringLiteral("launchButton"), QStringLiteral("Écran de lecture"),
                                  QStringLiteral("video-display"));
    m_launchButton->setDefault(true);
    m_launchButton->setToolTip(QStringLiteral("Ctrl+Entrée"));
    m_importButton = actionButton(bar, QStringLiteral("importButton"), QStringLiteral("Importer un fichier…"),
                                  QStringLiteral("document-import"));
    m_saveButton = actionButton(bar, QStringLiteral("saveButton"), QStringLiteral("Sauvegarder le texte"),
                                QStringLiteral("document-save"));
    m_sessionButton = actionButton(bar, QStringLiteral("sessionButton"), QStringLiteral("Séance à plusieurs"),
                                   QStringLiteral("system-users"));
    m_sessionButton->setToolTip(QStringLiteral("Lire à deux (ou plus) à distance, le texte suit la personne qui lit"));
    // Hidden until setSession() provides a session to open.
    m_sessionButton->hide();
    // The label is left empty here because it depends on the help setting; updateHelp() writes it
    // at the end of the constructor.
    m_helpToggle = actionButton(bar, QStringLiteral("helpToggleButton"), QString(), QStringLiteral("help-about"));
    m_helpWindowButton = actionButton(bar, QStringLiteral("helpWindowButton"), QStringLiteral("Aide détaillée"),
                                      QStringLiteral("help-contents"));
    m_helpWindowButton->setToolTip(QStringLiteral("Tout savoir sur chaque fonction (Ctrl+?)"));
    // Hidden until setOnOpenHelpWindow() gives it something to open.
    m_helpWindowButton->hide();

    for (QPushButton* button :
         {m_launchButton, m_importButton, m_saveButton, m_sessionButton, m_helpToggle, m_helpWindowButton})
        row->addWidget(button, false);

    auto* status = new QWidget(bar);
    m_saveDot = new QLabel(status);
    m_saveDot->setObjectName(QStringLiteral("saveStatusDot"));
    m_saveDot->setFixedSize(8, 8);
    m_saveText = new QLabel(status);
    m_saveText->setObjectName(QStringLiteral("saveStatusText"));
    m_saveText->setFont(textStyleFont(TextStyle::Subheadline, m_saveText->font()));
    setSecondaryText(m_saveText);
    auto* statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(6);
    statusRow->addWidget(m_saveDot);
    statusRow->addWidget(m_saveText);
    row->addWidget(status, true);

    connect(m_launchButton, &QPushButton::clicked, this, &EditorView::launchReading);
    connect(m_importButton, &QPushButton::clicked, this, &EditorView::chooseAndImport);
    // Passing true asks for an immediate write, even for a long text; the reading screen is not
    // opened by it.
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(true); });
    connect(m_sessionButton, &QPushButton::clicked, this, &EditorView::openSessionSheet);
    connect(m_helpToggle, &QPushButton::clicked, this, [this] { setShowHelp(!showHelp()); });
    connect(m_helpWindowButton, &QPushButton::clicked, this, [this] {
        if (m_openHelpWindow)
            m_openHelpWindow();
    });
    return bar;
}

QWidget* EditorView::makeHelpPanel()
{
    m_helpArea = new HelpPanelView(m_services.defaults, [this] { setShowHelp(false); }, this);
    return m_helpArea;
}

// An empty function hides the button again, and Ctrl+? then does nothing.
void EditorView::setOnOpenHelpWindow(std::function<void()> open)
{
    m_openHelpWindow = std::move(open);
    m_helpWindowButton->setVisible(bool(m_openHelpWindow));
}

// Brings the panel and the label of its button in line with the setting; run once at construction
// and again whenever the setting changes.
void EditorView::updateHelp()
{
    const bool show = showHelp();
    m_helpArea->setVisible(show);
    m_helpToggle->setText(show ? QStringLiteral("Masquer l'aide") : QStringLiteral("Afficher l'aide"));
}

void EditorView::updateEmptyState()
{
    // Blank is spaces and line breaks only: the first other character tells,
    // which is near the start of any text but a blank one.
    const QTextDocument& document = *m_editor->document();
    // A QTextDocument always ends with a paragraph separator, which the count includes. An empty
    // document counts 1 and gives 0 here; "  a" counts 4, gives 3, and the loop stops at 2, so it
    // is not blank.
    const int end = document.characterCount() - 1;
    int first = 0;
    while (first < end && document.characterAt(first).isSpace())
        ++first;
    const bool empty = first == end;
    // While a long text loads, the editor is empty but the script is not, so the invitation to
    // paste stays hidden.
    m_placeholder->setVisible(empty && !m_loading);
    m_launchButton->setEnabled(!empty);
}

// The store alone decides what is shown: the dot, the text and the button follow whether it still
// has a write waiting for this script, not what the editor holds.
void EditorView::updateSaveState()
{
    const bool pending = m_store.isPending(m_scriptID);
    m_saveButton->setEnabled(pending);
    m_saveDot->setStyleSheet(dotStyle(pending ? AppColors::orange() : AppColors::green()));
    m_saveText->setText(pending ? QStringLiteral("Modifications non enregistrées") : QStringLiteral("Enregistré"));
    const auto& problem = m_store.writeProblem();
    // The reason is given only while this script waits; once it is written, the empty string
    // clears the old tooltip.
    m_saveText->setToolTip(pending && problem ? QStringLiteral("Impossible d'enregistrer : ") + *problem : QString());
}

ScriptDocument EditorView::document() const
{
    if (auto stored = m_store.script(m_scriptID))
        return *stored;
    // The script is no longer in the store: callers still get a usable document, which is not
    // added to the store here.
    return ScriptDocument::make(ScriptStore::untitledTitle(), QDateTime::currentDateTimeUtc());
}

// What the background load hands back. `rtf` is the stored version at the time loading began, even
// when `text` comes from newer unwritten typing, so that a later store change can be told by
// comparing bytes.
struct EditorView::LoadedText {
    QByteArray rtf;
    AttributedText text;
    RichTextEditor::PreparedDocument document;
    AttributedText shown; // what the document holds, as the editor gives it back
};

void EditorView::reloadFromStore()
{
    const auto stored = m_store.script(m_scriptID);
    if (!stored)
        return;
    // A text the store has not written yet (typed in an editor that went) is
    // the latest one.
    std::optional<AttributedText> unwritten = m_store.unwrittenText(m_scriptID);
    // Judged without parsing: the text's length when it is at hand, else the size of the RTF in
    // bytes, markup included. A short text with much formatting may thus take the background path.
    const bool isLong = unwritten ? unwritten->length() >= kLongText : stored->rtfData.size() >= kLongText;
    if (!isLong) {
        const AttributedText text = unwritten ? *unwritten : attributedFromRTF(stored->rtfData);
        m_editor->setText(text);
        // Must come before textShown(), whose call to textLoaded() is ignored for an editor that
        // is not attached.
        m_sharing.attach(*this);
        // The editor's own version is recorded beside the loaded one, because saveText() later
        // compares against what the editor gives back.
        textShown(text, stored->rtfData, m_editor->text());
        emit loaded();
        return;
    }
    m_loading = true;
    m_editor->setWaiting(true);
    // Parsing the RTF and building the document are the slow steps of a long text. The task works
    // on copies of the bytes and of the unwritten text, not on the widget, which the main thread
    // keeps using.
    runInBackground(
        this,
        [rtf = stored->rtfData, unwritten = std::move(unwritten)] {
            LoadedText loaded{rtf, unwritten ? *unwritten : attributedFromRTF(rtf), nullptr, {}};
            loaded.document = RichTextEditor::prepareDocument(loaded.text);
            loaded.shown = AttributedText::fromDocument(*loaded.document);
            return loaded;
        },
        [this](LoadedText loaded) { finishLoading(std::move(loaded)); });
}

void EditorView::finishLoading(LoadedText text)
{
    m_editor->showPrepared(text.document, text.shown);
    // Cleared before takeUpStoredText() below, which returns at once while loading.
    m_loading = false;
    // Attached only now: a peer's edit that came during loading was not merged into the empty
    // editor, and is picked up from the store just below.
    m_sharing.attach(*this);
    textShown(text.text, text.rtf, std::move(text.shown));
    // What was stored meanwhile (a peer's edit, say) shows before what was typed.
    takeUpStoredText();
    m_editor->setWaiting(false);
    // Needed even if the text did not change: the placeholder was held back while loading, and a
    // blank script must show it now.
    updateEmptyState();
    // A share asked for during loading is answered with the loaded text, as the document worked on
    // rather than as an edit. It comes before a waiting import, which replaces that text.
    if (std::exchange(m_shareWhenLoaded, false))
        shareText(false);
    if (const QString path = std::exchange(m_importWhenLoaded, QString()); !path.isEmpty())
        importFile(path);
    emit loaded();
}

// Marks `shown` as the editor's form of the stored `rtf`, then gives `text` to the sharing as a
// base for later merges.
void EditorView::textShown(const AttributedText& text, const QByteArray& rtf, AttributedText shown)
{
    m_knownRtf = rtf;
    m_knownText = std::move(shown);
    m_sharing.textLoaded(*this, text);
}

// Takes the text now in the editor as the one `rtf` stands for, so that a save without further
// typing finds nothing to write.
void EditorView::knowStored(const QByteArray& rtf)
{
    m_knownRtf = rtf;
    m_knownText = m_editor->text();
}

// Sends the current text to the store, at once when `launch` is true, else at the store's own
// pace. The flag is also set by the save button and by a finished import, so it means an immediate
// write, not that reading starts.
void EditorView::save(bool launch)
{
    // Nothing shown yet is the script's text.
    if (m_loading)
        return;
    // A long text waits here until its debounced write takes it.
    if (!launch && m_editor->document()->characterCount() > kLongText) {
        // The text is not read here: with a long one, copying it out at each keystroke would slow
        // typing. The store is given the editor instead of the text.
        m_sharing.textSaved(*this);
        m_store.updateText(m_scriptID, *this);
        return;
    }
    saveText(m_editor->text(), {}, launch);
}

// Read when asked for, so a delayed write includes what was typed after the save that requested
// it.
AttributedText EditorView::textToWrite() const { return m_editor->text(); }

// Records the text that was written, which may be older than the one on screen; anything typed
// since then still differs from it and gets saved.
void EditorView::textWritten(const QByteArray& rtf, const AttributedText& text)
{
    m_knownRtf = rtf;
    m_knownText = text;
}

void EditorView::saveText(const AttributedText& text, const QByteArray& rtf, bool launch)
{
    const auto stored = m_store.script(m_scriptID);
    // A script deleted elsewhere is not brought back by a late keystroke.
    if (!stored)
        return;
    m_sharing.textSaved(*this);
    // The text as loaded, with nothing waiting to be written: there is nothing
    // to save, and reading the script leaves its modification date as it was.
    if (stored->rtfData == m_knownRtf && text == m_knownText && !m_store.isPending(m_scriptID))
        return;
    // Starts from the stored document, so the title and the other fields stay as the store has
    // them and only the text is replaced.
    ScriptDocument copy = *stored;
    // An import passes RTF it already made in the background; an empty array means it has to be
    // made here.
    copy.rtfData = rtf.isEmpty() ? rtfData(text) : rtf;
    // Set before the store is called, so that a change signal raised by this very write finds its
    // bytes already known and takes nothing up.
    m_knownRtf = copy.rtfData;
    m_knownText = text;
    if (launch)
        m_store.saveNow(copy);
    else
        m_store.update(copy);
}

void EditorView::launchReading()
{
    // Saved first because document() reads the store: the reading screen would otherwise open on
    // the text as it was before the latest typing.
    save(true);
    if (onLaunch)
        onLaunch(document());
}

void EditorView::chooseAndImport()
{
    const QString path = chooseImportFile ? chooseImportFile() : QString();
    // An empty path means that no file was chosen, and the text is left alone.
    if (!path.isEmpty())
        importFile(path);
}

struct EditorView::ImportedFile {
    ScriptImporter::Result result;
    RichTextEditor::PreparedDocument document;
    AttributedText text; // what the document holds, as the editor gives it back
    QByteArray rtf;      // of that text, as saving it would write
};

void EditorView::importFile(const QString& path)
{
    if (m_loading) {
        // One path is kept: a second file given while loading replaces the first.
        m_importWhenLoaded = path; // in place of the text once it is there
        return;
    }
    // A second import during a running one is dropped, not queued.
    if (m_importing)
        return;
    // The editor is read-only from here until finishImport(), so nothing can be typed that the
    // prepared replacement, built from the text copied below, would lose.
    setImporting(true);
    // The import replaces the text as one step that Ctrl+Z takes back.
    runInBackground(
        this,
        [path, before = m_editor->text(), margin = m_editor->textMargin()] {
            ImportedFile imported{ScriptImporter::importFile(path), nullptr, {}, {}};
            // After a failure the document stays null and the text empty; finishImport() therefore
            // tests the result before using them.
            if (imported.result.ok()) {
                imported.document = RichTextEditor::prepareReplacement(before, *imported.result.text, margin);
                // Read back from the prepared document rather than taken from the file, so that
                // the saved text equals what the editor will give and the next save sees no
                // change.
                imported.text = AttributedText::fromDocument(*imported.document);
                imported.rtf = rtfData(imported.text);
            }
            return imported;
        },
        [this, path](const ImportedFile& imported) { finishImport(path, imported); });
}

void EditorView::finishImport(const QString& path, const ImportedFile& imported)
{
    // Done before anything else, so that both ways out unlock the editor and the error alert does
    // not appear under a busy cursor.
    setImporting(false);
    const ScriptImporter::Result& result = imported.result;
    if (!result.ok()) {
        // The importer's own message is used when it refused the content; for a file that could
        // not be read, the French text is worked out from the file's present state.
        if (showImportError)
            showImportError(result.importError ? result.error : readErrorText(path));
        emit importFinished(false);
        return;
    }
    m_editor->showPrepared(imported.document, imported.text);
    // Only the last extension goes: "Acte 1.v2.rtf" gives "Acte 1.v2". A file named just ".rtf"
    // gives nothing, and the script then keeps its title.
    const QString title = oneLineTitle(QFileInfo(path).completeBaseName());
    if (!title.isEmpty())
        m_store.rename(m_scriptID, title);
    // Must follow the rename: saveText() copies the stored document, so a copy taken earlier would
    // write the old title back.
    saveText(imported.text, imported.rtf, true);
    emit importFinished(true);
}

void EditorView::setImporting(bool importing)
{
    // Override cursors form a stack, and each one set must be restored exactly once. Without this
    // test, the destructor's call would remove a cursor set by someone else when no import is
    // running.
    if (importing == m_importing)
        return;
    m_importing = importing;
    m_importButton->setEnabled(!importing);
    m_editor->setReadOnly(importing);
    if (importing)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}

AttributedText EditorView::currentText() const
{
    return m_controller.currentText();
}

// Called by the sharing with the merged text; the place returned lets its notice say whether the
// change lies above or below the reader.
EditPlace EditorView::showPeerText(const AttributedText& text)
{
    const EditPlace place = m_controller.applyExternalText(text);
    // The store already holds the peer's text; what is shown may be merged with
    // local changes, which the next save writes.
    if (const auto stored = m_store.script(m_scriptID)) {
        m_knownRtf = stored->rtfData;
        // With no known text, the check in saveText() cannot match, so local changes kept by the
        // merge are written even though the stored bytes are the known ones.
        m_knownText.reset();
    }
    return place;
}

void EditorView::takeUpStoredText()
{
    // This call does the work of one still scheduled, whether it comes from the window's
    // activation or from the end of loading.
    m_takeUp.cancel();
    if (m_loading)
        return; // taken up once the text is shown
    const auto stored = m_store.script(m_scriptID);
    // After a peer's edit, showPeerText() has already recorded the stored bytes, so the scheduled
    // call ends here and does not replace the merged text.
    if (!stored || stored->rtfData == m_knownRtf)
        return;
    const AttributedText text = attributedFromRTF(stored->rtfData);
    // The same text can be stored as different RTF bytes; then the editor is left untouched and
    // only the new bytes are recorded.
    if (!(m_editor->text() == withDefaultTextColor(text)))
        m_editor->applyExternalText(text, false);
    knowStored(stored->rtfData);
}

bool EditorView::event(QEvent* event)
{
    // A window brought forward tells every visible widget in it: the editor of
    // the window takes up what another window wrote meanwhile.
    if (event->type() == QEvent::WindowActivate)
        takeUpStoredText();
    return QWidget::event(event);
}

// `mark` tells whether the text is announced as an edit or only as the document worked on. It is
// not kept for a share delayed by loading, which goes out as the document.
void EditorView::shareText(bool mark)
{
    if (m_loading) {
        m_shareWhenLoaded = true; // the text it will show, not the empty one
        return;
    }
    m_sharing.shareText(*this, mark);
}

void EditorView::setSession(SharedSession* session)
{
    // The former session must no longer reach this editor: refreshSessionButton() reads the
    // current one without a null check, and there may be none.
    if (m_session)
        disconnect(m_session, nullptr, this, nullptr);
    m_session = session;
    m_sessionButton->setVisible(session);
    if (!session)
        return;
    // Both signals have the same type, so one loop connects them: the label depends on the state
    // and on the room code, which may change separately.
    for (auto changed : {&SharedSession::stateChanged, &SharedSession::roomCodeChanged})
        connect(session, changed, this, &EditorView::refreshSessionButton);
    refreshSessionButton();
}

QString EditorView::sessionButtonText(const SharedSession& session)
{
    // Only a session that is connected shows its code; one still connecting keeps the general
    // label.
    if (session.state().kind == SharedSession::State::Kind::Connected)
        return QStringLiteral("Séance : ") + session.roomCode().value_or(QString());
    return QStringLiteral("Séance à plusieurs");
}

// Requires a session: it is called from setSession() and from that session's signals, which are
// disconnected when the session is replaced.
void EditorView::refreshSessionButton()
{
    const bool connected = m_session->state().kind == SharedSession::State::Kind::Connected;
    m_sessionButton->setText(sessionButtonText(*m_session));
    // The empty style sheet gives the button its normal look back after the session ends.
    m_sessionButton->setStyleSheet(
        connected ? QStringLiteral("QPushButton { color: %1; }").arg(AppColors::green().name()) : QString());
}

void EditorView::openSessionSheet()
{
    if (!m_session)
        return;
    // The session knows this text before any room is joined.
    shareText(false);
    // A sheet already there is brought forward instead of a second one being opened on the same
    // session.
    if (m_sessionSheet)
        return m_sessionSheet->raise();
    // Its parent is the window and not this editor, so Qt does not delete the sheet along with the
    // editor.
    m_sessionSheet = new SessionSheet(m_services, *m_session, window());
    m_sessionSheet->open();
}

} // namespace lisorel
