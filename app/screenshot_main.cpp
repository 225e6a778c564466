// Starts the window as the program does and saves the screen to a PNG once
// it is shown; meant to run under Xvfb for the README's screenshot.
//   ruriva-screenshot <out.png>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <cstdio>

#include "app/main_tab.h"
#include "app/startup.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: ruriva-screenshot <out.png>\n");
        return 2;
    }
    configure_application();

    MainTab window;
    window.setWindowFlags(Qt::Window);
    window.show();
    int rc = 1;
    QTimer::singleShot(500, [&]() {
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        rc = shot.copy(window.frameGeometry()).save(args[1]) ? 0 : 1;
        app.quit();
    });
    app.exec();
    return rc;
}
