#pragma once

#include <QImage>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QTimer>

#include <vector>

class CanSignalCapture;
class WaveDatabase;
struct PlotSlot;

// Minimum and maximum of the samples that fall into one pixel column of a trace.
struct PixelBucket
{
    double min = 0.0;
    double max = 0.0;
    bool valid = false;
};

// One plot row of the waveform window, painted: a white panel with a fixed grid, the traces of the row's four
// signal slots over the capture's view window, the cut positions of compressed gaps and the two cursors. It
// keeps no data and no view of its own; everything comes from the one capture object
// (CanSignalCapture::instance()), and mouse, wheel and key input over the panel becomes view and cursor
// changes there. A slot's band [mid - amp, mid + amp] fills the rows inside the frame less two rows of
// background on either side, so a value on an edge of its band is never hidden under the frame; the three
// horizontal grid lines lie on the band's quarter values, whatever the height. A trace with more samples in
// view than the panel has pixel columns is drawn as the envelope of one min/max bucket per column, taken
// from the store's bucket cache, so a repaint costs with the width in pixels, not with the samples in view,
// and a single-sample spike still shows.
class WaveFormPlot : public QQuickPaintedItem
{
    Q_OBJECT
    Q_CLASSINFO("QML.Element", "WaveFormPlotQML")
    Q_PROPERTY(int plotIndex READ plotIndex WRITE setPlotIndex NOTIFY plotIndexChanged)

public:
    static constexpr double kCursorGrabPx = 5.0;
    static constexpr int kPointRepaintMs = 200; // dots come back this long after a followed view stops moving

    explicit WaveFormPlot(QQuickItem *parent = nullptr);
    ~WaveFormPlot() override;

    int plotIndex() const { return m_plotIndex; }
    void setPlotIndex(int index);

    // Set by the last paint when one of its traces was sparse enough for point markers.
    bool pointsPending() const { return m_pointsPending; }
    bool repaintScheduled() const { return m_repaintTimer.isActive(); }

    // The cursor under x (0 = left, 1 = right), or -1; cursor 1 wins when both are near.
    static int cursorAt(double x, double width, qint64 t0, qint64 t1, qint64 cursor1T, qint64 cursor2T);
    // The time under x (whole milliseconds, cut towards t0).
    static qint64 timeAt(double x, double width, qint64 t0, qint64 t1);

    void paint(QPainter *painter) override;

signals:
    void plotIndexChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void hoverMoveEvent(QHoverEvent *event) override;
    void hoverLeaveEvent(QHoverEvent *event) override;

private:
    struct Frame; // what one paint reads from the capture, taken once

    void paintPicture(QPainter *painter, Frame &frame);
    void paintTrace(QPainter *painter, const Frame &frame, int slotIndex, const PlotSlot &slot);
    void drawPolyline(QPainter *painter, const QColor &colour);
    void paintGaps(QPainter *painter, const Frame &frame);
    void paintCursors(QPainter *painter, const Frame &frame);
    void restartRepaintTimer();
    int widthPx() const;

    int m_plotIndex = 0;
    int m_dragCursor = -1; // 0 = cursor 1, 1 = cursor 2, -1 = none
    std::vector<PixelBucket> m_pixelBuckets; // one per pixel column, reused; only grows
    std::vector<QPointF> m_points;           // the point list of one trace, reused; only grows
    size_t m_pointCount = 0;                 // how many of m_points it holds
    QImage m_canvas;                         // the picture, painted here and copied to the target
    qint64 m_lastViewT0 = -1;
    qint64 m_lastViewT1 = -1;
    QTimer m_repaintTimer;
    bool m_pointsPending = false;
};
