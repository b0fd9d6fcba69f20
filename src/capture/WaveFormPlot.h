#pragma once

#include <QQuickPaintedItem>

// The painted plot item of the waveform window. Plotting comes later; for now it paints nothing.
class WaveFormPlot : public QQuickPaintedItem
{
    Q_OBJECT

public:
    explicit WaveFormPlot(QQuickItem *parent = nullptr);

    void paint(QPainter *painter) override;
};
