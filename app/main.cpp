#include <QApplication>

#include "app/main_tab.h"
#include "app/startup.h"
#include "platform/process.h"

int main(int argc, char* argv[]) {
    // Before anything can write a file or start a thread.
    platform::set_up_process();
    // The program has no options of its own; the toolkit takes its own.
    QApplication app(argc, argv);
    configure_application();

    MainTab window;
    window.setWindowFlags(Qt::Window);
    window.show();
    return app.exec();
}
