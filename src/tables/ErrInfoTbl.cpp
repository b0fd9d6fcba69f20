/*
 * Error-information table model whose two slots only forward to the base class's updateModel and
 * appendDemoRow.
 */
#include "ErrInfoTbl.h"

ErrInfoTbl::ErrInfoTbl(QObject *parent) : SigTableModel<ErrInfoRow>(errInfoShownRows, "4", parent) {}

void ErrInfoTbl::loadFileErrInfo()
{
    updateModel();
}

void ErrInfoTbl::test()
{
    appendDemoRow();
}
