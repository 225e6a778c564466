// The process-wide log sink: the lines that code outside the window (system
// modules, jobs, scripts) writes to the log pane.
#pragma once

#include <QString>

class QObject;

// What the sink writes into: the window's log pane (app/console.h). GUI
// thread only, as the pane is a widget.
class LogConsole {
public:
    virtual void append_msg(const QString& text) = 0;  // white
    virtual void append_ok(const QString& text) = 0;   // green
    virtual void append_err(const QString& text) = 0;  // red

    // The object whose thread the lines are delivered in; lines queued to it
    // are dropped once it is destroyed.
    virtual QObject* console_object() = 0;

protected:
    ~LogConsole() = default;
};

// Points the sink at console (nullptr detaches it). Called by the main window
// in the GUI thread; a console detaches itself when it is destroyed.
void set_log_console(LogConsole* console);
LogConsole* log_console();
// Detaches console if the sink points at it; from its destructor.
void detach_log_console(LogConsole* console);

// Callable from any thread. In the GUI thread the line is in the pane when the
// call returns; from another thread it is queued to the GUI thread, so lines
// of one thread keep their order together with that thread's queued signals.
// Without a console the text is dropped.
void log_message(QString text);
void log_ok(QString text);
void log_error(QString text);

// Text from outside the program (device labels, titles, file names, script
// output) as a log line carries it: the pane takes rich text, so its markup
// is escaped and shows as written. Every such line goes through this.
QString outside_text(const QString& text);
