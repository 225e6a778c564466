#include "app/console.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QTextCursor>

namespace {

constexpr char kMsgOpening[] = "<span style=\"color:#ffffff;\">";
constexpr char kOkOpening[] = "<span style=\"color:#00ff00;\">";
constexpr char kErrOpening[] = "<span style=\"color:#ff0000;\">";
constexpr char kClosing[] = "</span></p>";

}  // namespace

Console::Console(QWidget* parent) : QTextEdit(parent) {
    setMinimumWidth(400);
    setReadOnly(true);
    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Base, QBrush(QColor(0, 0, 0, 255)));
    setPalette(pal);
    QFont font;
    font.setFamily(QStringLiteral("Courier"));
    font.setPointSize(9);
    setFont(font);
}

Console::~Console() { detach_log_console(this); }

QString Console::format_line(const char* opening, const QString& text) {
    return QLatin1String(opening) + text + QLatin1String(kClosing);
}

void Console::append_line(const char* opening, const QString& text) {
    // The new paragraph takes the block format at the cursor; a click in the
    // pane may have left it on the separator's rule, which the line would
    // then draw too.
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End, QTextCursor::MoveAnchor);
    setTextCursor(cursor);
    append(format_line(opening, text));
    cursor = textCursor();
    cursor.movePosition(QTextCursor::End, QTextCursor::MoveAnchor);
    setTextCursor(cursor);
}

void Console::append_msg(const QString& text) { append_line(kMsgOpening, text); }
void Console::append_ok(const QString& text) { append_line(kOkOpening, text); }
void Console::append_err(const QString& text) { append_line(kErrOpening, text); }
