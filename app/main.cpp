#include <QApplication>

#include "app/main_tab.h"
#include "app/startup.h"

int main(int argc, char* argv[]) {
    // The program has no options of its own; the toolkit takes its own.
    QApplication app(argc, argv);
    configure_application();

    MainTab window;
    window.setWindowFlags(Qt::Window);
    window.show();
    return app.exec();
}
