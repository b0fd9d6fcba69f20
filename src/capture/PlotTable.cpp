/*
 * Holds a vertical band, a middle and a half-height, for every slot of every plot row, and fits
 * those bands to signal values from a WaveDatabase in three ways. fitBand sets the exact extent of
 * the data, recalcMidAmp gives a rounded band with head-room, and autoScale only ever widens a
 * band. A mid and amp of 0 mark a slot as unfitted, and autoScale then fits it from the data
 * alone. Settings rows are read out of the same slots and written back into them.
 */
#include "PlotTable.h"

#include "WaveDatabase.h"

#include <QVariantList>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kHeadRoom = 1.1;
// Products like 1.1 * 7 land a hair above the three-digit value meant; closer than this counts as on it.
constexpr double kRoundingNoise = 1e-9;

// Centres the band on the data and makes it half the span tall, so 2..6 gives mid 4, amp 2. Flat
// data (lo == hi) would give amp 0, which autoScale reads as unfitted, so amp is floored at
// kMinAmp.
void fitBand(PlotSlot &slot, double lo, double hi)
{
    slot.mid = (lo + hi) / 2;
    slot.amp = std::max((hi - lo) / 2, PlotTable::kMinAmp);
}

} // namespace

double PlotTable::roundSignificant(double value, bool up)
{
    // Zero, NaN and infinities come back unchanged, since log10 of 0 is minus infinity.
    if (!std::isfinite(value) || value == 0.0)
        return value;
    // Exponent that brings the magnitude into 100..999: 1234.5 gives floor(log10) 3, exponent -1,
    // so scaled is 123.45.
    const int exponent = 2 - int(std::floor(std::log10(std::fabs(value))));
    // Scale by an exact power of ten in the direction that keeps the result exact.
    const double power = std::pow(10.0, std::abs(exponent));
    const double scaled = exponent >= 0 ? value * power : value / power;
    double n = std::round(scaled);
    // Rounds up only when round() went down by more than the noise. 123.45 becomes 124, so 1234.5
    // gives 1240 instead of 1230, while 770.0000000000001 (from 1.1 * 7) stays at 770.
    if (up && std::fabs(n) < std::fabs(scaled) && std::fabs(scaled) - std::fabs(n) > kRoundingNoise * std::fabs(scaled))
        n = std::copysign(std::ceil(std::fabs(scaled)), scaled);
    const double result = exponent >= 0 ? n / power : n * power;
    // If scaling back overflows, the unrounded value is returned.
    return std::isfinite(result) ? result : value;
}

QVariantMap PlotTable::plotConfig(int plotIndex) const
{
    if (plotIndex < 0 || plotIndex >= kPlotCount)
        return QVariantMap();
    QVariantList list;
    for (const PlotSlot &s : m_plots[size_t(plotIndex)].slotList) {
        QVariantMap entry;
        entry.insert(QStringLiteral("name"), s.name);
        entry.insert(QStringLiteral("mid"), s.mid);
        entry.insert(QStringLiteral("amp"), s.amp);
        entry.insert(QStringLiteral("visible"), s.visible);
        list.append(entry);
    }
    QVariantMap map;
    map.insert(QStringLiteral("slots"), list);
    return map;
}

void PlotTable::setSignal(int plot, int slotIndex, const QString &name, bool autoScaleY, const WaveDatabase &db,
                          qint64 t0, qint64 t1)
{
    PlotSlot &s = slot(plot, slotIndex);
    s.name = name;
    s.visible = true;
    if (autoScaleY) {
        s.mid = 0.0;
        s.amp = 0.0;
        return;
    }
    double lo = 0.0;
    double hi = 0.0;
    // With no name or no data in the window, the slot keeps its previous mid and amp.
    if (!name.isEmpty() && db.valueRange(name, t0, t1, lo, hi))
        fitBand(s, lo, hi);
}

bool PlotTable::recalcMidAmp(int plot, int slotIndex, const WaveDatabase &db, qint64 t0, qint64 t1)
{
    PlotSlot &s = slot(plot, slotIndex);
    double lo = 0.0;
    double hi = 0.0;
    // On failure the slot is left as it was.
    if (s.name.isEmpty() || !db.valueRange(s.name, t0, t1, lo, hi))
        return false;
    const double mid = roundSignificant((lo + hi) / 2, false);
    // The band is centred on the rounded middle, so the head-room is measured from there: rounding the
    // middle of 1233..1237 to 1240 must not leave 1233 below the band.
    const double reach = std::max(mid - lo, hi - mid);
    s.mid = mid;
    // For 1233..1237 the middle 1235 rounds to 1240 and reach is 7. 1.1 * 7 rounds up to 7.7, so
    // the band is 1232.3..1247.7.
    s.amp = roundSignificant(std::max(kHeadRoom * reach, kMinAmp), true);
    return true;
}

void PlotTable::autoFitBounds(const WaveDatabase &db, qint64 t0, qint64 t1)
{
    for (PlotConfig &row : m_plots) {
        for (PlotSlot &s : row.slotList) {
            double lo = 0.0;
            double hi = 0.0;
            // Slots with no data in the window keep their scale.
            if (!s.name.isEmpty() && db.valueRange(s.name, t0, t1, lo, hi))
                fitBand(s, lo, hi);
        }
    }
}

bool PlotTable::autoScale(const WaveDatabase &db)
{
    bool changed = false;
    for (PlotConfig &row : m_plots) {
        for (PlotSlot &s : row.slotList) {
            // Running extremes cover every value since the data were cleared, not just the visible
            // window.
            const WaveSeries *series = s.name.isEmpty() ? nullptr : db.series(s.name);
            if (!series || !series->hasLatest())
                continue;
            double lo = series->runningMin();
            double hi = series->runningMax();
            // A fitted band is merged with the extremes, so it only grows. For example [-1, 1]
            // with data -0.5..3 becomes mid 1, amp 2. An unfitted slot (amp 0) is fitted to the
            // extremes alone.
            if (s.amp != 0.0) {
                const double bandLo = s.mid - s.amp;
                const double bandHi = s.mid + s.amp;
                if (lo >= bandLo && hi <= bandHi)
                    continue; // everything seen is inside the band: the scale holds
                lo = std::min(bandLo, lo);
                hi = std::max(bandHi, hi);
            }
            fitBand(s, lo, hi);
            changed = true;
        }
    }
    return changed;
}

void PlotTable::unfitAll()
{
    for (PlotConfig &row : m_plots) {
        for (PlotSlot &s : row.slotList) {
            // Empty slots keep their values.
            if (!s.name.isEmpty()) {
                s.mid = 0.0;
                s.amp = 0.0;
            }
        }
    }
}

QVector<QVector<SlotSetting>> PlotTable::settingsRows(int rowCount, bool withScale) const
{
    QVector<QVector<SlotSetting>> rows;
    // rowCount is capped at kPlotCount, and a negative count gives no rows.
    for (int i = 0; i < rowCount && i < kPlotCount; ++i) {
        QVector<SlotSetting> row;
        for (const PlotSlot &s : m_plots[size_t(i)].slotList)
            row.append(SlotSetting{s.name, s.visible, withScale, s.mid, s.amp});
        rows.append(row);
    }
    return rows;
}

void PlotTable::applySettings(const QVector<QVector<SlotSetting>> &rows, bool autoScaleY)
{
    for (int i = 0; i < rows.size() && i < kPlotCount; ++i) {
        for (int j = 0; j < rows.at(i).size() && j < PlotConfig::kSlotCount; ++j) {
            const SlotSetting &setting = rows.at(i).at(j);
            PlotSlot &s = slot(i, j);
            s.name = setting.name;
            s.visible = setting.visible;
            s.mid = autoScaleY ? 0.0 : setting.mid;
            // Turning automatic scaling on discards the file's scales and leaves the slots
            // unfitted.
            s.amp = autoScaleY ? 0.0 : std::max(setting.amp, kMinAmp);
        }
    }
}

void PlotTable::applyScales(const QVector<QVector<SlotSetting>> &rows)
{
    for (int i = 0; i < rows.size() && i < kPlotCount; ++i) {
        for (int j = 0; j < rows.at(i).size() && j < PlotConfig::kSlotCount; ++j) {
            const SlotSetting &setting = rows.at(i).at(j);
            // Names and visibility are never touched here.
            if (!setting.hasMid)
                continue;
            slot(i, j).mid = setting.mid;
            slot(i, j).amp = std::max(setting.amp, kMinAmp);
        }
    }
}
