/*
 * Lays out the sheet for pasting a témoin link and ties its widgets to an AddTemoinModel, which
 * holds the link, the error and the working state. Typing, Return and the add button go to the
 * model. Its changed signal comes back through update(), which copies that state into the widgets,
 * and its closeRequested signal accepts the dialog.
 */
#include "recording/ui/addtemoindialog.h"

#include "base/ui/colors.h"
#include "base/ui/labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lisorel {

AddTemoinDialog::AddTemoinDialog(Services services, TemoinApi& api, RecordingsStore& store, QWidget* parent)
    : SheetDialog(460, parent), m_model(new AddTemoinModel(services, api, store, this))
{
    setObjectName(QStringLiteral("addTemoin"));
    // Built once: the field keeps its cursor and focus while the state changes.
    QVBoxLayout* column = freshContent(12);
    QWidget* sheet = content();
    column->addWidget(styledLabel(QStringLiteral("Ajouter un témoin"), TextStyle::Title3, sheet, false));
    auto* hint = styledLabel(m_model->hint(), TextStyle::Callout, sheet, true);
    setSecondaryText(hint);
    column->addWidget(hint);

    m_field = new QLineEdit(sheet);
    m_field->setObjectName(QStringLiteral("link"));
    m_field->setPlaceholderText(QStringLiteral("Lien du témoin"));
    m_field->setClearButtonEnabled(true);
    // textEdited, unlike textChanged, stays silent on setText(), so what update() writes into the
    // field is not sent back to the model.
    connect(m_field, &QLineEdit::textEdited, m_model, &AddTemoinModel::setLink);
    connect(m_field, &QLineEdit::returnPressed, m_model, &AddTemoinModel::addLink);
    column->addWidget(m_field);

    m_error = styledLabel(QString(), TextStyle::Callout, sheet, true);
    m_error->setObjectName(QStringLiteral("error"));
    setTextColor(m_error, AppColors::red());
    column->addWidget(m_error);

    auto* row = new QHBoxLayout;
    row->addStretch();
    m_cancel = actionButton(QStringLiteral("Annuler"), QString(), sheet);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_add = actionButton(QStringLiteral("Ajouter"), QString(), sheet);
    makeProminent(m_add);
    connect(m_add, &QPushButton::clicked, m_model, &AddTemoinModel::addLink);
    row->addWidget(m_cancel);
    row->addWidget(m_add);
    column->addLayout(row);

    connect(m_model, &AddTemoinModel::changed, this, &AddTemoinDialog::update);
    connect(m_model, &AddTemoinModel::closeRequested, this, &QDialog::accept);
    // Brings the widgets to the model's initial state, since no change has been signalled yet.
    update();
    m_field->setFocus();
}

void AddTemoinDialog::update()
{
    // setText() moves the cursor to the end, so the field is written only when the model's link
    // differs from what it shows.
    if (m_field->text() != m_model->link())
        m_field->setText(m_model->link());
    m_error->setText(m_model->error().value_or(QString()));
    m_error->setVisible(m_model->error().has_value());
    m_add->setEnabled(!m_model->working());
    // The error line comes and goes, which changes the height the sheet needs.
    adjustSize();
}

} // namespace lisorel
