#pragma once

#include <QPointF>
#include <QRgb>

class QLine;
class QPainter;

// Draws an aliased, one-pixel, opaque polyline straight into the 32-bit image a painter paints on: the very
// pixels QPainter's drawPolyline gives with a one-pixel square-cap pen, so a picture does not depend on
// which of the two drew it. A plot of 48 traces of two points per pixel column, over a grid, is mostly such
// lines, and QPainter's general line path costs several times as much per segment. Only where the painter's state
// lets the pixels be written as they are: anything else (another device or format, a transform, clipping,
// antialiasing, opacity, a composition mode) is left to QPainter.
class PolylineRaster
{
public:
    // True when the polyline was drawn; false when the caller has to draw it with QPainter.
    static bool draw(QPainter *painter, const QPointF *points, int count, QRgb colour);
    // The same for separate lines, as QPainter's drawLines draws them.
    static bool drawLines(QPainter *painter, const QLine *lines, int count, QRgb colour);
};
