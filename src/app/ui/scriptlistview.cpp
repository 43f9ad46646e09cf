#include "app/ui/scriptlistview.h"

#include "app/scriptrowtext.h"
#include "app/ui/alerts.h"
#include "base/background.h"
#include "base/ui/colors.h"
#include "base/ui/labels.h"
#include "base/ui/textstyle.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace lisorel {

namespace {

// Bytes of RTF from which a text's reading time is worked out away from the main thread.
constexpr qsizetype kLongRtf = 100'000;

constexpr int kUuidRole = Qt::UserRole + 1;

// Drawn here so that the row looks the same whatever icon theme is installed.
QIcon trashIcon(const QColor& color)
{
    QPixmap pixmap(32, 32);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(QPointF(3, 4.5), QPointF(13, 4.5));
    painter.drawLine(QPointF(6.5, 4.5), QPointF(6.5, 2.5));
    painter.drawLine(QPointF(6.5, 2.5), QPointF(9.5, 2.5));
    painter.drawLine(QPointF(9.5, 2.5), QPointF(9.5, 4.5));
    painter.drawPolyline(QPolygonF({QPointF(4.3, 4.5), QPointF(5, 14), QPointF(11, 14), QPointF(11.7, 4.5)}));
    painter.drawLine(QPointF(7, 7), QPointF(7, 11.5));
    painter.drawLine(QPointF(9, 7), QPointF(9, 11.5));
    return QIcon(pixmap);
}

QIcon plusIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppColors::blue());
    painter.drawEllipse(QRectF(1, 1, 14, 14));
    painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(8, 4.5), QPointF(8, 11.5));
    painter.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
    return QIcon(pixmap);
}

// The title as it fits the label: cut at a whole character, ending in "…".
QString elidedText(const QLabel& label)
{
    return label.fontMetrics().elidedText(label.text(), Qt::ElideRight, label.contentsRect().width());
}

// A label that draws its one line of text elided when the column is too narrow,
// while text() keeps the whole title.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()),
                              palette(), isEnabled(), elidedText(*this), foregroundRole());
    }
};

} // namespace

// --- ScriptRow ------------------------------------------------------------------

ScriptRow::ScriptRow(const ScriptDocument& script, QWidget* parent) : QWidget(parent), m_id(script.id)
{
    setObjectName(QStringLiteral("scriptRow-") + uuidText(script.id));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);

    m_title = new ElidedLabel(this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(textStyleFont(TextStyle::Headline, font(), QFont::Bold));
    m_renameField = new QLineEdit(this);
    m_renameField->setObjectName(QStringLiteral("renameField"));
    m_renameField->setPlaceholderText(QStringLiteral("Titre"));
    m_renameField->setFrame(false);
    m_renameField->setStyleSheet(QStringLiteral(
        "QLineEdit { color: black; background: rgb(217, 217, 217); border-radius: 4px; padding: 3px 6px; }"));
    m_renameField->hide();
    m_readingTime = new QLabel(this);
    m_readingTime->setObjectName(QStringLiteral("readingTime"));
    m_readingTime->setFont(textStyleFont(TextStyle::Subheadline, font()));
    setSecondaryText(m_readingTime);
    m_created = new QLabel(this);
    m_created->setObjectName(QStringLiteral("createdAt"));
    m_created->setFont(textStyleFont(TextStyle::Caption, font()));
    m_created->setStyleSheet(QStringLiteral("color: rgb(150, 150, 150);"));

    // A long title is elided at the column's edge rather than widening the list.
    for (QLabel* label : {m_title, m_readingTime, m_created})
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lines->addWidget(m_title);
    lines->addWidget(m_renameField);
    lines->addWidget(m_readingTime);
    lines->addWidget(m_created);
    layout->addLayout(lines, 1);

    m_deleteButton = new QToolButton(this);
    m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
    m_deleteButton->setAutoRaise(true);
    m_deleteButton->setIcon(trashIcon(palette().color(QPalette::WindowText)));
    m_deleteButton->setToolTip(QStringLiteral("Supprimer"));
    m_deleteButton->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_deleteButton, 0, Qt::AlignVCenter);

    connect(m_deleteButton, &QToolButton::clicked, this, &ScriptRow::deleteRequested);
    // Return and the loss of focus both end the rename; the list keeps the first.
    connect(m_renameField, &QLineEdit::editingFinished, this,
            [this] { emit renameCommitted(m_renameField->text()); });
    setScript(script);
}

void ScriptRow::setScript(const ScriptDocument& script)
{
    m_title->setText(oneLineTitle(script.title));
    // Reading the RTF again only when the text changed keeps typing cheap.
    if (m_rtfShown != script.rtfData || (m_readingTime->text().isEmpty() && !m_readingTimeComing)) {
        m_rtfShown = script.rtfData;
        m_readingTimeComing = script.rtfData.size() >= kLongRtf;
        if (!m_readingTimeComing) {
            m_readingTime->setText(readingTimeText(script));
        } else {
            // A long text is read away from the main thread; the time shown
            // until then is the one before.
            runInBackground(
                this, [script] { return readingTimeText(script); },
                [this, rtf = script.rtfData](const QString& text) {
                    if (rtf != m_rtfShown)
                        return; // a later text's time is coming
                    m_readingTimeComing = false;
                    m_readingTime->setText(text);
                });
        }
    }
    m_created->setText(creationDateText(script.createdAt));
}

QString ScriptRow::spokenText() const
{
    return m_title->text() + QStringLiteral(", ") + m_readingTime->text() + QStringLiteral(", ") + m_created->text();
}

void ScriptRow::setRenaming(bool renaming, const QString& text)
{
    if (renaming) {
        m_renameField->setText(text);
        m_title->hide();
        m_renameField->show();
        m_renameField->setFocus(Qt::OtherFocusReason);
        m_renameField->selectAll();
    } else if (isRenaming()) {
        m_renameField->hide();
        m_title->show();
    }
}

QString ScriptRow::shownTitle() const
{
    return elidedText(*m_title);
}

bool ScriptRow::isRenaming() const
{
    return !m_renameField->isHidden();
}

void ScriptRow::setSelected(bool selected)
{
    m_selected = selected;
}

void ScriptRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const bool onTitle = !m_title->isHidden() && m_title->geometry().contains(event->position().toPoint());
    emit pressed(onTitle, m_selected);
    event->accept();
}

void ScriptRow::contextMenuEvent(QContextMenuEvent* event)
{
    emit contextMenuRequested(event->globalPos());
    event->accept();
}

// --- ScriptListView -------------------------------------------------------------

ScriptListView::ScriptListView(ScriptStore& store, QWidget* parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("scriptList"));
    setMinimumWidth(240);
    setMaximumWidth(440);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);

    auto* heading = new QLabel(QStringLiteral("Scripts"), this);
    heading->setFont(textStyleFont(TextStyle::Title3, font(), QFont::Bold));
    layout->addWidget(heading);

    m_newButton = new QPushButton(QStringLiteral("Nouveau texte"), this);
    m_newButton->setObjectName(QStringLiteral("newScriptButton"));
    m_newButton->setIcon(plusIcon());
    m_newButton->setFlat(true);
    m_newButton->setStyleSheet(QStringLiteral("text-align: left; padding: 4px 8px;"));
    layout->addWidget(m_newButton);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("scriptRows"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->installEventFilter(this);
    layout->addWidget(m_list, 1);

    m_sections = new QVBoxLayout;
    layout->addLayout(m_sections);

    confirmDelete = [this](const QString& title, const QString& message) {
        return showAlert(this, title, message,
                         {{QStringLiteral("Annuler"), QMessageBox::RejectRole},
                          {QStringLiteral("Supprimer"), QMessageBox::DestructiveRole}})
               == 1;
    };

    connect(m_newButton, &QPushButton::clicked, this,
            [this] { emit scriptCreated(m_store.create(ScriptStore::untitledTitle()).id); });
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* current) {
        if (m_showingSelection || !current)
            return;
        m_store.setSelectedID(QUuid(current->data(kUuidRole).toString()));
    });
    connect(&m_store, &ScriptStore::scriptsChanged, this, &ScriptListView::refreshRows);
    connect(&m_store, &ScriptStore::selectedIDChanged, this, &ScriptListView::showSelection);
    rebuild();
}

ScriptListView::~ScriptListView()
{
    // What was typed becomes the title, as when the field loses the focus; after
    // this the rows, which outlive this body, must not call back.
    if (m_renamingID)
        if (ScriptRow* r = row(*m_renamingID))
            commitRename(*m_renamingID, r->renameField()->text());
    for (const auto& entry : m_rows)
        entry.second->disconnect(this);
    m_rows.clear();
}

QString ScriptListView::deleteMessage(const QString& title)
{
    return QStringLiteral("« ") + title + QStringLiteral(" » sera définitivement supprimé.");
}

ScriptRow* ScriptListView::row(const QUuid& id) const
{
    const auto it = m_rows.find(id);
    return it == m_rows.end() ? nullptr : it->second;
}

void ScriptListView::addSection(QWidget* section)
{
    m_sections->addWidget(section);
}

void ScriptListView::refreshRows()
{
    const auto& scripts = m_store.scripts();
    bool sameRows = int(scripts.size()) == m_list->count();
    for (int i = 0; sameRows && i < m_list->count(); ++i)
        sameRows = m_list->item(i)->data(kUuidRole).toString() == scripts[size_t(i)].id.toString();
    if (!sameRows) {
        rebuild();
        return;
    }
    // Same scripts in the same order (an edit, a rename): rows are updated in
    // place, so a rename field keeps its focus and nothing flickers.
    for (const auto& script : scripts)
        if (ScriptRow* r = row(script.id))
            r->setScript(script);
    fitRows();
}

void ScriptListView::fitRows()
{
    for (int i = 0; i < m_list->count(); ++i)
        if (QWidget* widget = m_list->itemWidget(m_list->item(i))) {
            m_list->item(i)->setSizeHint(widget->sizeHint());
            // The row's widget is not in the list's accessibility tree: the item speaks for it.
            if (auto* r = qobject_cast<ScriptRow*>(widget))
                m_list->item(i)->setData(Qt::AccessibleTextRole, r->spokenText());
        }
}

void ScriptListView::rebuild()
{
    // The old rows go without a word: a rename field that loses its focus as it
    // goes must neither commit what was typed nor, by the store's change, start
    // another rebuild inside this one. What was typed comes back in the new field.
    std::optional<QString> typed;
    if (m_renamingID)
        if (ScriptRow* r = row(*m_renamingID))
            typed = r->renameField()->text();
    for (const auto& entry : m_rows)
        entry.second->disconnect(this);
    m_showingSelection = true;
    m_list->clear();
    m_rows.clear();
    for (const auto& script : m_store.scripts()) {
        auto* item = new QListWidgetItem(m_list);
        item->setData(kUuidRole, script.id.toString());
        auto* r = new ScriptRow(script);
        const QUuid id = script.id;
        connect(r, &ScriptRow::pressed, this,
                [this, id](bool onTitle, bool wasSelected) { rowPressed(id, onTitle, wasSelected); });
        connect(r, &ScriptRow::renameCommitted, this, [this, id](const QString& text) { commitRename(id, text); });
        connect(r, &ScriptRow::deleteRequested, this, [this, id] { requestDelete(id); });
        connect(r, &ScriptRow::contextMenuRequested, this, [this, id, r](const QPoint& at) {
            QMenu* menu = makeContextMenu(id, r);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(at);
        });
        m_list->setItemWidget(item, r);
        item->setSizeHint(r->sizeHint());
        item->setData(Qt::AccessibleTextRole, r->spokenText());
        m_rows[id] = r;
    }
    m_showingSelection = false;
    if (m_renamingID && !row(*m_renamingID))
        m_renamingID.reset();
    if (m_renamingID)
        if (const auto script = m_store.script(*m_renamingID))
            row(*m_renamingID)->setRenaming(true, typed.value_or(script->title));
    showSelection();
}

void ScriptListView::showSelection()
{
    const auto selected = m_store.selectedID();
    m_showingSelection = true;
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        const QUuid id(item->data(kUuidRole).toString());
        const bool isSelected = selected && *selected == id;
        if (isSelected) {
            m_list->setCurrentItem(item);
            m_list->scrollToItem(item);
        }
        if (ScriptRow* r = row(id))
            r->setSelected(isSelected);
    }
    if (!selected || !row(*selected))
        m_list->clearSelection();
    m_showingSelection = false;
}

void ScriptListView::selectRow(const QUuid& id)
{
    m_store.setSelectedID(id);
    m_list->setFocus(Qt::MouseFocusReason);
}

void ScriptListView::rowPressed(const QUuid& id, bool onTitle, bool wasSelected)
{
    // A click on the title starts renaming only on the row that was already selected.
    if (onTitle && wasSelected) {
        startRename(id);
        return;
    }
    selectRow(id);
}

void ScriptListView::startRename(const QUuid& id)
{
    const auto script = m_store.script(id);
    ScriptRow* target = row(id);
    if (!script || !target)
        return;
    const auto previous = m_renamingID;
    // Set first: the old field's loss of focus then commits nothing.
    m_renamingID = id;
    if (previous && *previous != id)
        if (ScriptRow* old = row(*previous))
            old->setRenaming(false);
    target->setRenaming(true, script->title);
    fitRows();
}

void ScriptListView::commitRename(const QUuid& id, const QString& text)
{
    if (!m_renamingID || *m_renamingID != id)
        return;
    m_renamingID.reset();
    // Not trimmed: a title of spaces is kept as typed; a pasted line break is a space.
    m_store.rename(id, text.isEmpty() ? ScriptStore::untitledTitle() : oneLineTitle(text));
    if (ScriptRow* r = row(id)) {
        r->setRenaming(false);
        fitRows();
    }
}

void ScriptListView::requestDelete(const QUuid& id)
{
    const auto script = m_store.script(id);
    if (!script)
        return;
    m_pendingDeleteID = id;
    const bool confirmed = confirmDelete && confirmDelete(deleteTitle(), deleteMessage(script->title));
    const auto target = m_pendingDeleteID;
    m_pendingDeleteID.reset();
    if (confirmed && target)
        m_store.remove(*target);
}

QMenu* ScriptListView::makeContextMenu(const QUuid& id, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("scriptMenu"));
    QAction* rename = menu->addAction(QStringLiteral("Renommer"));
    rename->setObjectName(QStringLiteral("renameAction"));
    QAction* remove = menu->addAction(QStringLiteral("Supprimer"));
    remove->setObjectName(QStringLiteral("deleteAction"));
    connect(rename, &QAction::triggered, this, [this, id] { startRename(id); });
    // Queued: the alert opens once the menu has closed.
    connect(remove, &QAction::triggered, this, [this, id] { requestDelete(id); }, Qt::QueuedConnection);
    return menu;
}

bool ScriptListView::eventFilter(QObject* watched, QEvent* event)
{
    // The list lays its rows out again at its new width: a row widget is not
    // resized with the list by itself, and a narrower list would cut it.
    if (watched == m_list && event->type() == QEvent::Resize
        && static_cast<QResizeEvent*>(event)->size().width() != static_cast<QResizeEvent*>(event)->oldSize().width())
        QMetaObject::invokeMethod(m_list, &QListWidget::doItemsLayout, Qt::QueuedConnection);
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) && key->modifiers() == Qt::NoModifier) {
            if (const auto selected = m_store.selectedID()) {
                requestDelete(*selected);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace lisorel
