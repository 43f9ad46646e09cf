#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lisorel"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Lisorel"));
    window.resize(1100, 750);
    window.show();
    return app.exec();
}
