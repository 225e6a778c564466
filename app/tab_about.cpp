/*
 * Builds the about dialog: a group box holding the application name, the maker line, a clickable
 * support link and the feature text, stacked vertically. support_link turns the address into an a
 * element whose unquoted href is made safe by unquoted_attribute and whose visible text is
 * HTML-escaped.
 */
#include "app/tab_about.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#ifndef RURIVA_MAKER_LINE
#error "RURIVA_MAKER_LINE is set by the build"
#endif
#ifndef RURIVA_SUPPORT_ADDRESS
#error "RURIVA_SUPPORT_ADDRESS is set by the build"
#endif

// Copied from the build's macros; the #error checks above stop the build if either is missing.
const char kMakerLine[] = RURIVA_MAKER_LINE;
const char kSupportAddress[] = RURIVA_SUPPORT_ADDRESS;

namespace {

// An unquoted attribute value ends at a blank, a quote, '<', '>', '=', '`'
// or a '/' right before the tag's end ("https://host/" would close the link
// empty); such characters, and '&', go in as character references.
QString unquoted_attribute(const QString& value) {
    QString out;
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        const bool ends_value = c.isSpace() || c == u'"' || c == u'\'' || c == u'<' || c == u'>' || c == u'=' ||
                                c == u'`' || c == u'&' || (c == u'/' && i + 1 == value.size());
        out += ends_value ? QStringLiteral("&#%1;").arg(c.unicode()) : QString(c);
    }
    return out;
}

}  // namespace

QString support_link(const QString& address) {
    return QStringLiteral("<a href=%1>%2</a>").arg(unquoted_attribute(address), address.toHtmlEscaped());
}

TabAbout::TabAbout(QWidget* parent) : QDialog(parent) {
    dialog_layout = new QVBoxLayout;
    setLayout(dialog_layout);
    setWindowTitle(tr("About"));

    // The labels are children of box, and box is a child of the dialog, so all of them are freed
    // with it.
    box = new QGroupBox(QString(), this);
    box_layout = new QVBoxLayout;
    box->setLayout(box_layout);

    product_label = new QLabel(QCoreApplication::applicationName(), box);
    box_layout->addWidget(product_label);

    maker_label = new QLabel(QString::fromUtf8(kMakerLine), box);
    box_layout->addWidget(maker_label);

    const QString address = QString::fromUtf8(kSupportAddress);
    support_label = new QLabel(tr("Support BBS : ") + support_link(address), box);
    // Lets a click on the link open it in the system browser rather than only emitting
    // linkActivated.
    support_label->setOpenExternalLinks(true);
    box_layout->addWidget(support_label);

    description_label = new QLabel(tr("This program and device, called set, enables to:\n"
                                      "- make game backups from owned cartridges and play them on PC,\n"
                                      "- transfer game saves between cartridge and PC,\n"
                                      "- test written by yourself games directly on console \n"
                                      "  (rewritable cartridge required).\n"),
                                   box);
    box_layout->addWidget(description_label);

    dialog_layout->addWidget(box);
}
