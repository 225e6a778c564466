/*
 * Turns a QTextEdit's document into LogLine values for tests to compare: each block gives its
 * plain text and the foreground colour of its first non-empty fragment. operator<< prints one, so
 * a failed comparison shows it.
 */
#include "tests/support/log_lines.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>

std::ostream& operator<<(std::ostream& os, const LogLine& l) {
    // QColor::name gives "#rrggbb", so a white line prints as "text" #ffffff.
    return os << '"' << l.text.toStdString() << "\" " << l.colour.name().toStdString();
}

std::vector<LogLine> log_lines(const QTextEdit* edit) {
    std::vector<LogLine> lines;
    // An empty document still has one empty block.
    if (edit->document()->isEmpty()) return lines;
    for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next()) {
        LogLine line{b.text(), QColor()};
        // A block without characters keeps the invalid QColor.
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.isValid() && f.length() > 0) {
                line.colour = f.charFormat().foreground().color();
                break;
            }
        }
        lines.push_back(line);
    }
    return lines;
}
