#include "AcMotorDebug.h"

#include <QDebug>

AcMotorDebug::AcMotorDebug(QObject *parent) : QObject(parent) {}

void AcMotorDebug::timerTick() {}

void AcMotorDebug::acMotorDebugEn()
{
    m_acMotorDebugEnable = true;
    qDebug() << "acMotorDebugEnable=true";
}

void AcMotorDebug::acMotorDebugDis()
{
    m_acMotorDebugEnable = false;
    qDebug() << "acMotorDebugEnable=false";
}
