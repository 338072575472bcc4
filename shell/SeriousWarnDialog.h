#pragma once
// The warning that a suit's nodes report different firmware versions. Modal; destroyed when
// closed. GUI thread.

#include <QDialog>

namespace Ui {
class SeriousWarnDialog;
}

class SeriousWarnDialog : public QDialog {
    Q_OBJECT
public:
    explicit SeriousWarnDialog(QWidget* parent = nullptr);
    ~SeriousWarnDialog() override;

    Ui::SeriousWarnDialog* ui;

public slots:
    void onClose();
};
