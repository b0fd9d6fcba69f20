/*
 * Factory-parameter table model whose two slots only forward to the base class's updateModel and
 * appendDemoRow.
 */
#include "FctryParaTbl.h"

FctryParaTbl::FctryParaTbl(QObject *parent) : SigTableModel<FctryParaRow>(fctryParaShownRows, "5", parent) {}

void FctryParaTbl::loadFileFctryPara()
{
    updateModel();
}

void FctryParaTbl::test()
{
    appendDemoRow();
}
