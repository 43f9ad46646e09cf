#pragma once

#include "base/scheduler.h"
#include "base/senderbudget.h"
#include "base/services.h"

#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

class QWebEngineDownloadRequest;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace lisorel {

class TemoinWebPage;

// One témoin's page of the maker's server in a web view of its own: an
// off-the-record profile, frames kept on the maker's origin, web links
// elsewhere given to the user's browser, downloads only where the user saves
// them, the page's alerts and confirmations as application-modal boxes of
// plain text (a few a minute at most) and its prompts refused, every permission
// denied, no bridge into the program, and a load that gives up after 60 s.
class TemoinWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 1000;
    static constexpr int kMinimumHeight = 640;
    static constexpr double kLoadLimitSeconds = 60;
    // Alerts and confirmations a page may show within a minute; beyond, an
    // alert is dropped and a confirmation answered no.
    static constexpr int kDialoguesPerMinute = 5;

    // `page`: the témoin page (TemoinApi::pageURL), whose origin is the maker's;
    // an empty address shows nothing.
    TemoinWindow(Services services, QUrl page, QWidget* parent = nullptr);
    ~TemoinWindow() override;

    const QUrl& pageURL() const { return m_pageURL; }
    QWebEngineView* webView() const { return m_view; }
    QWebEnginePage* page() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void download(QWebEngineDownloadRequest* request);

    Services m_services;
    QUrl m_pageURL;
    std::unique_ptr<QWebEngineProfile> m_profile;
    TemoinWebPage* m_page = nullptr;
    QWebEngineView* m_view = nullptr;
    WorkItem m_loadLimit;
    // When the user last clicked or pressed a key in the page (media time).
    std::optional<double> m_lastUserAction;
    SenderBudget m_dialogues{kDialoguesPerMinute, 60};
};

} // namespace lisorel
