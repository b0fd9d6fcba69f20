#pragma once

#include "SigTableModel.h"

// Table model of the input signals (number, name, value, description), read-only.
class InSigTbl : public SigTableModel<InSigRow>
{
    Q_OBJECT

public:
    explicit InSigTbl(QObject *parent = nullptr);

public slots:
    // Makes the views read the rows again; the main window calls it whenever the lists may have changed.
    void loadFileInSig();
    void test();
};
