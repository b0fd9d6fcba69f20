#pragma once

// Shared by the waveform window tests: the application objects as start-up makes and registers them (the
// main window tests' AppObjects), with the capture's settings kept in a temporary folder and the small DBC
// of CaptureFixture loaded.

#include "AppObjects.h"
#include "CaptureFixture.h"

#include <QDir>
#include <QTemporaryDir>

namespace waveWindowFixture {

struct WaveApp
{
    QTemporaryDir dir;
    AppObjects objects;
    CanSignalCapture &capture = objects.capture;
    DbcManager &dbcManager = objects.dbcManager;

    WaveApp()
    {
        capture.setSettingsFolder(dir.path());
        dbcManager.loadDbc(captureFixture::writeFile(path(QStringLiteral("test.dbc")), captureFixture::kDbc));
    }

    // A name in the temporary folder; an absolute path stays as it is.
    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }
};

} // namespace waveWindowFixture
