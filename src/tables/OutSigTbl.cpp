/*
 * Binds the output-signal table to outSigShownRows, with demo number "3".
 */
#include "OutSigTbl.h"

OutSigTbl::OutSigTbl(QObject *parent) : SigTableModel<OutSigRow>(outSigShownRows, "3", parent) {}

void OutSigTbl::loadFileOutSig()
{
    updateModel();
}

void OutSigTbl::test()
{
    appendDemoRow();
}
