#pragma once

#include "settings/helpsection.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <map>

class QListWidget;
class QPushButton;
class QScrollArea;

namespace lisorel {

class HelpPageView;

// The help window's content: a header with the version and the printable help,
// a sidebar of the thirteen sections that always keeps one selected, and the
// scrolling page of that section. Fixed at 780 × 600; a new view starts on
// "Pour démarrer". The keys typed here act here only: Escape closes the window,
// Return presses the focused button (else "Fermer"), the arrows walk the sidebar.
class HelpGuideView : public QWidget {
    Q_OBJECT
public:
    // `version` as the application writes it ("0.1.0 (1)").
    explicit HelpGuideView(const QString& version, QWidget* parent = nullptr);
    ~HelpGuideView() override;

    static constexpr QSize fixedSize() { return {780, 600}; }
    // The printable help on the maker's server.
    static QUrl printableHelpUrl();

    HelpSection section() const { return m_section; }
    void setSection(HelpSection section);
    HelpPageView* page() const;

    // Opens an address in the user's browser (replaced in tests).
    std::function<void(const QUrl&)> openUrl;

signals:
    void sectionChanged();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeHeader(const QString& version);
    void showPage();
    void dismiss();
    void prebuildNextPage();

    HelpSection m_section = HelpSection::Start;
    QListWidget* m_sidebar = nullptr;
    QScrollArea* m_detail = nullptr;
    QPushButton* m_printable = nullptr;
    QPushButton* m_close = nullptr;
    // Pages already built, kept for the next visit.
    std::map<HelpSection, HelpPageView*> m_pages;
    bool m_prebuilding = false;
};

} // namespace lisorel
