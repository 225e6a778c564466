// The log pane and the process-wide log sink that code outside the window
// writes through.
#pragma once

#include <QString>
#include <QTextEdit>

// A read-only rich-text view; every line carries its own colour.
class Console : public QTextEdit {
public:
    explicit Console(QWidget* parent = nullptr);
    ~Console() override;

    // GUI thread only.
    void append_msg(const QString& text);  // white
    void append_ok(const QString& text);   // green
    void append_err(const QString& text);  // red

    // The line as it goes into the view: the kind's opening span, the text
    // unchanged (markup in it takes effect), "</span></p>".
    static QString format_line(const char* opening, const QString& text);

private:
    void append_line(const char* opening, const QString& text);
};

// Points the sink at console (nullptr detaches it). Called by the main window
// in the GUI thread; the console detaches itself when it is destroyed.
void set_log_console(Console* console);
Console* log_console();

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
