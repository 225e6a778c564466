// Reads the log pane back as the user sees it: one entry per paragraph with
// its plain text and the colour of its first characters.
#pragma once

#include <QColor>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>

#include <ostream>
#include <vector>

struct LogLine {
    QString text;
    QColor colour;  // invalid for a paragraph without characters
    bool operator==(const LogLine& o) const { return text == o.text && colour == o.colour; }
};

inline const QColor kWhite{0xff, 0xff, 0xff};
inline const QColor kGreen{0x00, 0xff, 0x00};
inline const QColor kRed{0xff, 0x00, 0x00};

inline std::ostream& operator<<(std::ostream& os, const LogLine& l) {
    return os << '"' << l.text.toStdString() << "\" " << l.colour.name().toStdString();
}

inline std::vector<LogLine> log_lines(const QTextEdit* edit) {
    std::vector<LogLine> lines;
    for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next()) {
        LogLine line{b.text(), QColor()};
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.isValid() && f.length() > 0) {
                line.colour = f.charFormat().foreground().color();
                break;
            }
        }
        lines.push_back(line);
    }
    // An empty document still has one empty block.
    if (lines.size() == 1 && lines[0].text.isEmpty() && edit->document()->isEmpty()) lines.clear();
    return lines;
}
