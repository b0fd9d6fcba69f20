#pragma once

#include "SigTableModel.h"

// Table model of the factory parameters (number, name, value, description), read-only.
class FctryParaTbl : public SigTableModel<FctryParaRow>
{
    Q_OBJECT

public:
    explicit FctryParaTbl(QObject *parent = nullptr);

public slots:
    // Makes the views read the rows again; the main window calls it whenever the lists may have changed.
    void loadFileFctryPara();
    void test();
};
