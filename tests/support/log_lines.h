// Reads the log pane back as the user sees it: one entry per paragraph with
// its plain text and the colour of its first characters.
#pragma once

#include <QColor>
#include <QString>

#include <ostream>
#include <vector>

class QTextEdit;

struct LogLine {
    QString text;
    QColor colour;  // invalid for a paragraph without characters
    bool operator==(const LogLine& o) const { return text == o.text && colour == o.colour; }
};

inline const QColor kWhite{0xff, 0xff, 0xff};
inline const QColor kGreen{0x00, 0xff, 0x00};
inline const QColor kRed{0xff, 0x00, 0x00};

std::ostream& operator<<(std::ostream& os, const LogLine& l);

// Nothing for an empty pane.
std::vector<LogLine> log_lines(const QTextEdit* edit);
