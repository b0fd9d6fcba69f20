#pragma once

#include <QPointF>
#include <QRgb>

class QPainter;

// Draws an aliased, one-pixel, opaque polyline straight into the 32-bit image a painter paints on, a
// pixel-stepping line per segment (Bresenham), clipped to the image. A plot of 48 traces of two points per
// pixel column is mostly such lines, and QPainter's general line path costs about ten times as much per
// segment. Only where the painter's state lets the pixels be written as they are: anything else (another
// device or format, a transform, clipping, antialiasing, opacity, a composition mode) is left to QPainter.
class PolylineRaster
{
public:
    // True when the polyline was drawn; false when the caller has to draw it with QPainter.
    static bool draw(QPainter *painter, const QPointF *points, int count, QRgb colour);
};
