#include "app/ui/windows.h"

#include "app/ui/mainwindow.h"

#include <QVBoxLayout>
#include <QWidget>

namespace lisorel {

Windows::Windows(Application& application, QObject* parent) : QObject(parent), m_application(application) {}

Windows::~Windows()
{
    for (const auto& window : std::as_const(m_mainWindows))
        delete window.data();
    for (const auto& window : std::as_const(m_open))
        delete window.data();
}

MainWindow* Windows::openMainWindow()
{
    auto* window = new MainWindow(m_application, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    m_mainWindows.removeAll(nullptr);
    m_mainWindows.append(window);
    window->show();
    return window;
}

QList<MainWindow*> Windows::mainWindows() const
{
    QList<MainWindow*> windows;
    for (const auto& window : m_mainWindows)
        if (window)
            windows.append(window);
    return windows;
}

void Windows::declare(const QString& id, Kind kind)
{
    m_kinds.insert(id, std::move(kind));
}

QWidget* Windows::open(const QString& id, const QString& value)
{
    const auto kind = m_kinds.constFind(id);
    if (kind == m_kinds.constEnd())
        return nullptr;
    if (value.isEmpty() && id != helpWindowID())
        return nullptr;
    const QString key = id + QLatin1Char('\n') + value;
    if (QWidget* existing = m_open.value(key)) {
        existing->show();
        existing->raise();
        existing->activateWindow();
        return existing;
    }
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(id + QStringLiteral("Window"));
    window->setWindowTitle(kind->title);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    if (QWidget* content = kind->content ? kind->content(value) : nullptr)
        layout->addWidget(content);
    if (kind->defaultSize.isEmpty())
        window->setFixedSize(window->sizeHint());
    else
        window->resize(kind->defaultSize);
    m_open.insert(key, window);
    window->show();
    return window;
}

} // namespace lisorel
