#pragma once

#include "recording/addtemoinmodel.h"
#include "recording/ui/viewstyle.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace lisorel {

// "Ajouter un témoin": the sheet over the main window where a received link
// is pasted. Return in the field adds too, even while a look-up runs.
class AddTemoinDialog : public SheetDialog {
    Q_OBJECT
public:
    AddTemoinDialog(Services services, TemoinApi& api, RecordingsStore& store, QWidget* parent = nullptr);

    AddTemoinModel& model() { return *m_model; }
    QLineEdit* field() const { return m_field; }
    QLabel* errorLabel() const { return m_error; }
    QPushButton* addButton() const { return m_add; }

private:
    void update();

    AddTemoinModel* m_model;
    QLineEdit* m_field = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace lisorel
