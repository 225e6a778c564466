// The application's names; the application name is also the window title.
#pragma once

#include <QString>

extern const char kOrganisationName[];

// The date the program was built, "Mmm d yyyy" with an English month.
QString build_date_text();
// "Cartulon Ruriva Client 2021 build - " and the build date.
QString application_name();
