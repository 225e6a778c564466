// What main does to the application object before the window is made.
#pragma once

// Sets the "fusion" style and the organisation and application names.
void configure_application();
