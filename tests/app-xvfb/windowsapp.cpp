// The application's main windows over the script folder given as the first
// argument; the update check asks nobody. Quits in order on SIGTERM, keeping
// the takes being filmed, and recovers left takes at start, as the program
// does. With "--camera", a camera that films by itself stands in for the
// computer's. The help window opens as in the program.
#include "app/testapplication.h"
#include "app/ui/windows.h"
#include "base/unixsignals.h"
#include "recording/camerabackend.h"
#include "settings/ui/helpguideview.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <memory>

namespace {

// Grants every access, shows a grey picture and writes a line into the movie
// every tenth of a second while it films.
class SelfFilmingCamera final : public lisorel::CameraBackend {
public:
    Access access(Media) const override { return Access::Granted; }
    void requestAccess(Media, AccessAnswer answer) override { answer(true); }
    bool hasCamera() const override { return true; }
    std::vector<lisorel::CameraFormat> formats() const override { return {{QSize(1280, 720), 30}}; }
    std::optional<QSize> activeResolution() const override { return QSize(1280, 720); }
    void startCamera() override {}
    void stopCamera() override {}
    void startMovie(const QString& file, lisorel::RecordingQuality, StartAnswer started, MovieEnd ended) override
    {
        m_file = file;
        m_ended = std::move(ended);
        QTimer::singleShot(0, this, [this, started = std::move(started)] {
            QObject::connect(&m_frames, &QTimer::timeout, this, [this] {
                QFile movie(m_file);
                if (movie.open(QIODevice::Append))
                    movie.write("une image\n");
            });
            m_frames.start(100);
            started(std::nullopt);
        });
    }
    void stopMovie() override
    {
        QTimer::singleShot(50, this, [this] {
            m_frames.stop();
            m_frames.disconnect();
            if (auto ended = std::exchange(m_ended, nullptr))
                ended(m_file, std::nullopt);
        });
    }
    QImage latestFrame() const override
    {
        QImage picture(320, 180, QImage::Format_RGB32);
        picture.fill(Qt::darkGray);
        return picture;
    }

private:
    QString m_file;
    MovieEnd m_ended;
    QTimer m_frames;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lisorel"));
    if (argc < 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const bool camera = argc > 2 && QByteArray(argv[2]) == "--camera";
    lisorel::installQuitOnTerminationSignals();

    const lisorel::Services services = lisorel::Services::process();
    lisorel::test::TestApplication application(services, folder);
    if (camera)
        application.setCameraBackend(std::make_unique<SelfFilmingCamera>());
    application.keepTakesOnQuit();
    lisorel::Windows windows(services, application);
    windows.setContent(lisorel::Windows::helpWindowID(),
                       [](const QString&) { return new lisorel::HelpGuideView(lisorel::appVersionString()); });
    QObject::connect(&qapp, &QCoreApplication::aboutToQuit, &application, [&] { application.prepareToQuit(); });
    windows.openMainWindow();
    QTimer::singleShot(0, &application, [&] { application.recoverLeftTakes(); });
    return qapp.exec();
}
