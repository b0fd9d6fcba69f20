#pragma once

#include "SigTableModel.h"

// Table model of the output signals (number, name, value, description), read-only.
class OutSigTbl : public SigTableModel<OutSigRow>
{
    Q_OBJECT

public:
    explicit OutSigTbl(QObject *parent = nullptr);

public slots:
    // Makes the views read the rows again; the main window calls it whenever the lists may have changed.
    void loadFileOutSig();
    void test();
};
