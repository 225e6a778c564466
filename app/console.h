// The log pane. The sink that code outside the window writes through is in
// systems/common/log_sink.h; the main window points it at this pane.
#pragma once

#include <QString>
#include <QTextEdit>

#include "systems/common/log_sink.h"

// A read-only rich-text view; every line carries its own colour.
class Console : public QTextEdit, public LogConsole {
public:
    explicit Console(QWidget* parent = nullptr);
    ~Console() override;

    // GUI thread only.
    void append_msg(const QString& text) override;  // white
    void append_ok(const QString& text) override;   // green
    void append_err(const QString& text) override;  // red
    QObject* console_object() override { return this; }

    // The line as it goes into the view: the kind's opening span, the text
    // unchanged (markup in it takes effect), "</span></p>".
    static QString format_line(const char* opening, const QString& text);

private:
    void append_line(const char* opening, const QString& text);
};
