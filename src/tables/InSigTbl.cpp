/*
 * Binds the input-signal table to inSigShownRows, with demo number "1".
 */
#include "InSigTbl.h"

InSigTbl::InSigTbl(QObject *parent) : SigTableModel<InSigRow>(inSigShownRows, "1", parent) {}

void InSigTbl::loadFileInSig()
{
    updateModel();
}

void InSigTbl::test()
{
    appendDemoRow();
}
