#pragma once

#include <QObject>

class Com2Can;

// AC motor debug mode. BackEnd's tick drives the register exchange through timerTick() while the mode is
// enabled; the exchange itself and the live values are not in place yet.
class AcMotorDebug : public QObject
{
    Q_OBJECT

public:
    explicit AcMotorDebug(QObject *parent = nullptr);

    void setLink(Com2Can *link) { m_com2can = link; }
    Com2Can *link() const { return m_com2can; }

    bool enabled() const { return m_acMotorDebugEnable; }

    // One step of the exchange, called by BackEnd once per tick while the mode is on.
    void timerTick();

signals:
    void amValChanged();

public slots:
    void acMotorDebugEn();
    void acMotorDebugDis();

private:
    Com2Can *m_com2can = nullptr;  // not owned, set by start-up
    bool m_acMotorDebugEnable = false;
};
