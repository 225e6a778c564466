/*
 * Builds the application name, which is the window title, from the compiled-in build date.
 */
#include "app/app_names.h"

#include "build_date.h"

const char kOrganisationName[] = "Quenmark development";

QString build_date_text() { return QStringLiteral(RURIVA_BUILD_DATE); }

QString application_name() { return QStringLiteral("Cartulon Ruriva Client 2021 build - ") + build_date_text(); }
