// The about box: the product, its maker, the support site and what the
// program and the device do.
#pragma once

#include <QDialog>
#include <QString>

class QGroupBox;
class QLabel;
class QVBoxLayout;

class TabAbout : public QDialog {
    Q_OBJECT

public:
    explicit TabAbout(QWidget* parent = nullptr);

    QVBoxLayout* dialog_layout;
    QGroupBox* box;
    QLabel* product_label;
    QLabel* maker_label;
    QLabel* description_label;
    QLabel* support_label;
    QVBoxLayout* box_layout;
};

// The support site as a link: an a element with an unquoted href whose
// target and visible text are both the address.
QString support_link(const QString& address);

// Build settings, with defaults in the build files.
extern const char kMakerLine[];
extern const char kSupportAddress[];
