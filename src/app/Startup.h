#pragma once

#include <QLocale>
#include <QString>

class CanSignalCapture;
class QObject;
class QUrl;

// The system locale's language, read once at start-up; it picks the translation and the error-code table.
extern QLocale::Language systemLanguage;

// The whole life of the configurator: application, translation, log, application objects, QML, event loop
// and teardown. Returns the event loop's exit code (-1 when the main window did not load).
int runTarnwick(int argc, char *argv[]);

// Chinese and Literary Chinese need no catalogue and read the Chinese error-code table.
bool isChineseLanguage(QLocale::Language language);
QString errorCodeFileName(QLocale::Language language);

// Ends the event loop with -1 when the main window could not be created.
void mainObjectCreated(QObject *object, const QUrl &url);

// Saves the capture settings into the default file at quit, unless a named settings file is in use (the
// main window asks about that one when it closes).
void saveCaptureSettingsOnQuit(CanSignalCapture &capture);
