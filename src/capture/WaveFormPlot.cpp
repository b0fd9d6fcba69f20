#include "WaveFormPlot.h"

WaveFormPlot::WaveFormPlot(QQuickItem *parent) : QQuickPaintedItem(parent) {}

void WaveFormPlot::paint(QPainter *) {}
