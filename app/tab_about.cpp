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

const char kMakerLine[] = RURIVA_MAKER_LINE;
const char kSupportAddress[] = RURIVA_SUPPORT_ADDRESS;

TabAbout::TabAbout(QWidget* parent) : QDialog(parent) {
    dialog_layout = new QVBoxLayout;
    setLayout(dialog_layout);
    setWindowTitle(tr("About"));

    box = new QGroupBox(QString(), this);
    box_layout = new QVBoxLayout;
    box->setLayout(box_layout);

    product_label = new QLabel(QCoreApplication::applicationName(), box);
    box_layout->addWidget(product_label);

    maker_label = new QLabel(QString::fromUtf8(kMakerLine), box);
    box_layout->addWidget(maker_label);

    const QString address = QString::fromUtf8(kSupportAddress);
    support_label = new QLabel(tr("Support BBS : ") + QStringLiteral("<a href=%1>%1</a>").arg(address), box);
    support_label->setOpenExternalLinks(true);
    box_layout->addWidget(support_label);

    description_label = new QLabel(
        tr("This program and device, called set, enables to:\n"
           "- make game backups from owned cartridges and play them on PC,\n"
           "- transfer game saves between cartridge and PC,\n"
           "- test written by yourself games directly on console \n"
           "  (rewritable cartridge required).\n"),
        box);
    box_layout->addWidget(description_label);

    dialog_layout->addWidget(box);
}
