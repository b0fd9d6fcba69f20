#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// Saved position and size of one window; a width of 0 or less means nothing was saved.
struct WindowGeometry
{
    int x = -1;
    int y = -1;
    int width = -1;
    int height = -1;
};

// One plot slot as a settings file holds it.
struct SlotSetting
{
    QString name;
    bool visible = true;
    bool hasMid = false; // the file carried a scale ("mid"): written while automatic scaling was off
    double mid = 0.0;
    double amp = 1.0;
};

// The contents of a capture settings file ("waveform_settings.json" or a named one): one JSON object with
// the keys in ascending order. Reading takes the default for a missing key or a value of another type and
// brings values into the ranges the properties allow; fields that a file may leave out are optional, and
// a missing one leaves the capture's value unchanged. JSON in, values out: no file access here.
struct CaptureSettings
{
    int plotRowCount = 4;
    int plotHeight = 150;
    int displaySeconds = 20;
    bool showPoints = true;
    bool realtimeMode = true;
    bool followLatest = true;
    bool autoScaleY = true;
    bool compressGaps = false;
    std::optional<QStringList> dbcFiles;
    std::optional<QVector<QVector<SlotSetting>>> plots; // rows as far as the file has them, at most 12 x 4
    bool cursor1Active = false;
    bool cursor2Active = false;
    qint64 cursor1T = -1;
    qint64 cursor2T = -1;
    std::optional<WindowGeometry> mainGeometry;
    std::optional<WindowGeometry> waveGeometry;
    std::optional<QStringList> recentFiles;

    static constexpr int kMinPlotHeight = 100;
    static constexpr int kMaxPlotRows = 12;

    static CaptureSettings fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
};
