#include "app/startup.h"

#include <QApplication>
#include <QCoreApplication>

#include "app/app_names.h"

void configure_application() {
    // After the application object exists, so that "fusion" wins over a
    // -style option given to the toolkit.
    QApplication::setStyle(QStringLiteral("fusion"));
    QCoreApplication::setOrganizationName(QString::fromUtf8(kOrganisationName));
    QCoreApplication::setApplicationName(application_name());
}
