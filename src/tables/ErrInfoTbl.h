#pragma once

#include "SigTableModel.h"

// Table model of the error-information rows (number, name, value, description), read-only.
class ErrInfoTbl : public SigTableModel<ErrInfoRow>
{
    Q_OBJECT

public:
    explicit ErrInfoTbl(QObject *parent = nullptr);

public slots:
    // Makes the views read the rows again; the main window calls it whenever the lists may have changed.
    void loadFileErrInfo();
    void test();
};
