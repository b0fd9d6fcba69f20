#pragma once

#include "CaptureSettings.h"

#include <QString>
#include <QVariantMap>

#include <array>

class WaveDatabase;

// One signal of a plot row and its vertical scale: the band [mid - amp, mid + amp] is shown.
struct PlotSlot
{
    QString name; // signal key; empty when the slot holds no signal
    double mid = 0.0;
    double amp = 1.0; // 0 while automatic scaling has not fitted the slot yet
    bool visible = true;
};

struct PlotConfig
{
    static constexpr int kSlotCount = 4;
    std::array<PlotSlot, kSlotCount> slotList;
};

// The twelve plot rows of the waveform window and the rules that fit their vertical scales to the data.
// Window times given here are real times (the owner maps compressed ones).
class PlotTable
{
public:
    static constexpr int kPlotCount = 12;
    static constexpr double kMinAmp = 0.001;

    static bool isValid(int plot, int slot)
    {
        return plot >= 0 && plot < kPlotCount && slot >= 0 && slot < PlotConfig::kSlotCount;
    }

    const PlotConfig &plot(int index) const { return m_plots[size_t(index)]; }
    PlotSlot &slot(int plot, int slot) { return m_plots[size_t(plot)].slotList[size_t(slot)]; }
    const PlotSlot &slot(int plot, int slot) const { return m_plots[size_t(plot)].slotList[size_t(slot)]; }
    // {"slots": [{"name", "mid", "amp", "visible"} x 4]}, or an empty map for an index outside the rows.
    QVariantMap plotConfig(int plotIndex) const;

    // With automatic scaling the slot starts unfitted; otherwise it fits the data in the window, if any.
    void setSignal(int plot, int slot, const QString &name, bool autoScaleY, const WaveDatabase &db, qint64 t0,
                   qint64 t1);
    // Fits one slot to the data in the window, rounded to three significant digits with ten per cent of
    // head-room on the side of the data farthest from the rounded middle. False when there is no data.
    bool recalcMidAmp(int plot, int slot, const WaveDatabase &db, qint64 t0, qint64 t1);
    // Fits every named slot to the data in the window, without head-room or rounding.
    void autoFitBounds(const WaveDatabase &db, qint64 t0, qint64 t1);
    // One step of automatic scaling: each band grows to hold every value seen since the data were cleared,
    // never shrinks. True when any slot changed.
    bool autoScale(const WaveDatabase &db);
    // Marks every named slot unfitted (mid and amp 0).
    void unfitAll();

    // The first rowCount rows as a settings file holds them, with their scales when withScale.
    QVector<QVector<SlotSetting>> settingsRows(int rowCount, bool withScale) const;
    // Names and visibility as the file gives them; the file's scales with automatic scaling off (an amp
    // below kMinAmp raised to it), unfitted slots with it on. Rows and slots beyond the file stay.
    void applySettings(const QVector<QVector<SlotSetting>> &rows, bool autoScaleY);
    // Only the scales, of the slots whose file entry carries one.
    void applyScales(const QVector<QVector<SlotSetting>> &rows);

    // Three significant digits, halves away from zero; `up` rounds the magnitude up instead.
    static double roundSignificant(double value, bool up);

private:
    std::array<PlotConfig, kPlotCount> m_plots;
};
