/*
 * Converts between CaptureSettings and the JSON object of a settings file. fromJson starts from a
 * default-constructed CaptureSettings and overwrites each field from its key, through helpers that
 * fall back to the default on a missing or wrongly typed value and bring numbers into range.
 * Optional fields are set only when their key is present. toJson writes every scalar field and
 * writes the DBC list and plots only when set. It always writes both window geometries and the
 * recent list, using four -1 values or an empty list when unset.
 */
#include "CaptureSettings.h"

#include "PlotTable.h"
#include "ViewWindow.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A number brought into [low, high] (cut toward zero); anything else gives the default.
int boundedInt(const QJsonValue &value, int fallback, int low, int high)
{
    // A non-number (missing, null, string, bool) or NaN gives the fallback, while infinities reach
    // the clamp. Example with range [1, 12]: 3.9 truncates to 3, -7.5 truncates to -7 and clamps
    // to 1, and 1e300 clamps to 12.
    if (!value.isDouble() || std::isnan(value.toDouble()))
        return fallback;
    // Clamping in double before the conversion keeps the int cast defined for values outside the
    // int range.
    return int(std::clamp(std::trunc(value.toDouble()), double(low), double(high)));
}

int boundedInt(const QJsonObject &object, const char *key, int fallback, int low, int high)
{
    return boundedInt(object.value(QLatin1String(key)), fallback, low, high);
}

int plainInt(const QJsonValue &value)
{
    // Full int range with -1 as fallback, so a missing coordinate reads as -1, the same as
    // WindowGeometry's defaults.
    return boundedInt(value, -1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

bool flag(const QJsonObject &object, const char *key, bool fallback)
{
    // toBool(fallback) gives the fallback for any non-bool value, so 0 or "true" as a string does
    // not count.
    return object.value(QLatin1String(key)).toBool(fallback);
}

double finiteNumber(const QJsonValue &value, double fallback)
{
    const double d = value.toDouble(fallback);
    return std::isfinite(d) ? d : fallback;
}

QStringList strings(const QJsonArray &array)
{
    QStringList list;
    for (const QJsonValue &value : array) {
        // Non-string entries are dropped, not kept as empty strings: ["a", 3, "b"] gives two
        // entries.
        if (value.isString())
            list.append(value.toString());
    }
    return list;
}

std::optional<WindowGeometry> geometry(const QJsonObject &win, const char *prefix)
{
    const QString p = QLatin1String(prefix);
    // The X key alone decides whether a geometry exists; a missing Y, W or H then reads as -1.
    if (!win.contains(p + QLatin1Char('X')))
        return std::nullopt;
    WindowGeometry g;
    g.x = plainInt(win.value(p + QLatin1Char('X')));
    g.y = plainInt(win.value(p + QLatin1Char('Y')));
    g.width = plainInt(win.value(p + QLatin1Char('W')));
    g.height = plainInt(win.value(p + QLatin1Char('H')));
    return g;
}

void putGeometry(QJsonObject &win, const char *prefix, const WindowGeometry &g)
{
    const QString p = QLatin1String(prefix);
    win.insert(p + QLatin1Char('X'), g.x);
    win.insert(p + QLatin1Char('Y'), g.y);
    win.insert(p + QLatin1Char('W'), g.width);
    win.insert(p + QLatin1Char('H'), g.height);
}

qint64 cursorTime(const QJsonValue &value)
{
    // A missing, negative or non-finite time means no cursor (-1). Larger times are capped at
    // ViewWindow::kLimitMs before the conversion to qint64.
    const double d = value.toDouble(-1.0);
    if (!std::isfinite(d) || d < 0)
        return -1;
    return qint64(std::min(d, double(ViewWindow::kLimitMs)));
}

} // namespace

CaptureSettings CaptureSettings::fromJson(const QJsonObject &o)
{
    CaptureSettings s;
    // Each fallback is the field's default-constructed value, so a missing key leaves the default
    // in place.
    s.plotRowCount = boundedInt(o, "plotRowCount", s.plotRowCount, 1, kMaxPlotRows);
    s.plotHeight = boundedInt(o, "plotHeight", s.plotHeight, kMinPlotHeight, std::numeric_limits<int>::max());
    s.displaySeconds = boundedInt(o, "displaySeconds", s.displaySeconds, 1, ViewWindow::kMaxDisplaySeconds);
    s.showPoints = flag(o, "showPoints", s.showPoints);
    s.realtimeMode = flag(o, "realtimeMode", s.realtimeMode);
    s.followLatest = flag(o, "followLatest", s.followLatest);
    s.autoScaleY = flag(o, "autoScaleY", s.autoScaleY);
    s.compressGaps = flag(o, "compressGaps", s.compressGaps);
    if (o.contains(QLatin1String("dbcFiles")))
        s.dbcFiles = strings(o.value(QLatin1String("dbcFiles")).toArray());
    if (o.contains(QLatin1String("plots"))) {
        QVector<QVector<SlotSetting>> rows;
        const QJsonArray plots = o.value(QLatin1String("plots")).toArray();
        // Rows beyond PlotTable::kPlotCount and slots beyond PlotConfig::kSlotCount are ignored,
        // while shorter rows are kept as they are. A row that is not an object gives an empty row.
        for (int i = 0; i < plots.size() && i < PlotTable::kPlotCount; ++i) {
            const QJsonArray slotArray = plots.at(i).toObject().value(QLatin1String("signals")).toArray();
            QVector<SlotSetting> row;
            for (int j = 0; j < slotArray.size() && j < PlotConfig::kSlotCount; ++j) {
                const QJsonObject slot = slotArray.at(j).toObject();
                SlotSetting setting;
                setting.name = slot.value(QLatin1String("name")).toString();
                setting.visible = slot.value(QLatin1String("visible")).toBool(true);
                // hasMid records only that the key is present: a "mid" that is not a finite number
                // still sets hasMid, with mid 0.0.
                setting.hasMid = slot.contains(QLatin1String("mid"));
                setting.mid = finiteNumber(slot.value(QLatin1String("mid")), 0.0);
                setting.amp = finiteNumber(slot.value(QLatin1String("amp")), 1.0);
                row.append(setting);
            }
            rows.append(row);
        }
        s.plots = rows;
    }
    s.cursor1Active = flag(o, "cursor1Active", false);
    s.cursor2Active = flag(o, "cursor2Active", false);
    const QJsonArray cursors = o.value(QLatin1String("cursors")).toArray();
    // Times are read only when the array has two or more entries, and only for an active cursor;
    // otherwise they stay -1. Example: cursor1Active true, cursor2Active false and cursors
    // [1500.7, 300] give cursor1T 1500 and cursor2T -1.
    if (cursors.size() >= 2) {
        s.cursor1T = s.cursor1Active ? cursorTime(cursors.at(0)) : -1;
        s.cursor2T = s.cursor2Active ? cursorTime(cursors.at(1)) : -1;
    }
    // A missing or non-object "win" gives an empty object, so both geometries become nullopt.
    const QJsonObject win = o.value(QLatin1String("win")).toObject();
    s.mainGeometry = geometry(win, "main");
    s.waveGeometry = geometry(win, "wave");
    if (o.contains(QLatin1String("recentFiles")))
        s.recentFiles = strings(o.value(QLatin1String("recentFiles")).toArray());
    return s;
}

QJsonObject CaptureSettings::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("plotRowCount"), plotRowCount);
    o.insert(QLatin1String("plotHeight"), plotHeight);
    o.insert(QLatin1String("displaySeconds"), displaySeconds);
    o.insert(QLatin1String("showPoints"), showPoints);
    o.insert(QLatin1String("realtimeMode"), realtimeMode);
    o.insert(QLatin1String("followLatest"), followLatest);
    o.insert(QLatin1String("autoScaleY"), autoScaleY);
    o.insert(QLatin1String("compressGaps"), compressGaps);
    if (dbcFiles)
        o.insert(QLatin1String("dbcFiles"), QJsonArray::fromStringList(*dbcFiles));
    if (plots) {
        QJsonArray rows;
        for (const QVector<SlotSetting> &row : *plots) {
            QJsonArray slotArray;
            for (const SlotSetting &slot : row) {
                QJsonObject entry; // a slot without a signal is an empty object
                // An unnamed slot loses its visible and scale values; reading it back gives
                // visible true and hasMid false.
                if (!slot.name.isEmpty()) {
                    entry.insert(QLatin1String("name"), slot.name);
                    entry.insert(QLatin1String("visible"), slot.visible);
                    // mid and amp are written together only when hasMid, so fromJson sets hasMid
                    // again on reading.
                    if (slot.hasMid) {
                        entry.insert(QLatin1String("mid"), slot.mid);
                        entry.insert(QLatin1String("amp"), slot.amp);
                    }
                }
                slotArray.append(entry);
            }
            rows.append(QJsonObject{{QLatin1String("signals"), slotArray}});
        }
        o.insert(QLatin1String("plots"), rows);
    }
    o.insert(QLatin1String("cursor1Active"), cursor1Active);
    o.insert(QLatin1String("cursor2Active"), cursor2Active);
    // Both times are always written, even for inactive cursors; fromJson ignores the time of a
    // cursor whose flag is false.
    o.insert(QLatin1String("cursors"), QJsonArray{cursor1T, cursor2T});
    QJsonObject win;
    // An unset geometry is written as -1 values, so reading it back gives a geometry with width -1
    // rather than nullopt.
    putGeometry(win, "main", mainGeometry.value_or(WindowGeometry()));
    putGeometry(win, "wave", waveGeometry.value_or(WindowGeometry()));
    o.insert(QLatin1String("win"), win);
    // An unset list is written as an empty array, which reads back as an empty list rather than
    // nullopt.
    o.insert(QLatin1String("recentFiles"), QJsonArray::fromStringList(recentFiles.value_or(QStringList())));
    return o;
}
