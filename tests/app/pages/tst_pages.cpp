// Quick Test of the parameter page, the motor and device debug pages and the Bluetooth CAN box page inside
// the main window as the program shows it (its QML compiled into this program). The singletons the pages
// use are recording fakes registered under the application's own module names; the table models are the
// real ones.

#include "FakeAcMotorDebug.h"
#include "FakeBackEnd.h"
#include "FakeDeviceFinder.h"
#include "FakeDeviceHandler.h"
#include "FakeErrorCodeParser.h"
#include "RevealRecorder.h"

#include "CanMsgCnt.h"
#include "CanSignalCapture.h"
#include "ErrInfoTbl.h"
#include "FctryParaTbl.h"
#include "ParaExchange.h"
#include "InSigTbl.h"
#include "OutSigTbl.h"
#include "UserParaTbl.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml>
#include <QtQuickTest>

#include <memory>

struct PageFakes
{
    FakeBackEnd backEnd;
    FakeAcMotorDebug acMotorDebug;
    FakeDeviceFinder deviceFinder;
    FakeDeviceHandler deviceHandler;
    FakeErrorCodeParser errorCodeParser;
    CanSignalCapture capture;  // the main window asks it only for its settings file
    RevealRecorder reveal;     // an export shows its file here, not in a file manager
};

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        m_fakes = std::make_unique<PageFakes>();
        qmlRegisterSingletonInstance("KORVAN.BackEnd", 1, 0, "BackEndQML", &m_fakes->backEnd);
        qmlRegisterSingletonInstance("KORVAN.AcMotorDebug", 1, 0, "AcMotorDebugQML", &m_fakes->acMotorDebug);
        qmlRegisterSingletonInstance("KORVAN.DeviceHandler", 1, 0, "DeviceHandlerQML", &m_fakes->deviceHandler);
        qmlRegisterSingletonInstance("KORVAN.DeviceFinder", 1, 0, "DeviceFinderQML", &m_fakes->deviceFinder);
        qmlRegisterSingletonInstance("KORVAN.ErrorCodeParser", 1, 0, "ErrorCodeParserQML",
                                     &m_fakes->errorCodeParser);
        qmlRegisterSingletonInstance("KORVAN.CanSignalCapture", 1, 0, "CanSignalCaptureQML", &m_fakes->capture);
        qmlRegisterType<CanMsgCnt>("KORVAN.CanMsgCnt", 1, 0, "CanMsgCntQML");
        qmlRegisterType<UserParaTbl>("KORVAN.UserParaTbl", 1, 0, "UserParaTblQML");
        qmlRegisterType<InSigTbl>("KORVAN.InSigTbl", 1, 0, "InSigTblQML");
        qmlRegisterType<OutSigTbl>("KORVAN.OutSigTbl", 1, 0, "OutSigTblQML");
        qmlRegisterType<ErrInfoTbl>("KORVAN.ErrInfoTbl", 1, 0, "ErrInfoTblQML");
        qmlRegisterType<FctryParaTbl>("KORVAN.FctryParaTbl", 1, 0, "FctryParaTblQML");
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        // Where the screenshot case saves its pictures; empty: it takes none.
        const QString shotDir = qEnvironmentVariable("TARNWICK_SHOT_DIR");
        if (!shotDir.isEmpty())
            QDir().mkpath(shotDir);
        engine->rootContext()->setContextProperty(QStringLiteral("shotDir"), shotDir);
        // The parameter workbook, copied into the test's own folder, where an export may write beside it.
        const QString workbook = QDir::current().absoluteFilePath(QStringLiteral("para.xlsx"));
        if (!QFile::exists(workbook))
            QFile::copy(qEnvironmentVariable("TARNWICK_TEST_DATA") + QStringLiteral("/para.xlsx"), workbook);
        engine->rootContext()->setContextProperty(QStringLiteral("workbookUrl"),
                                                  QUrl::fromLocalFile(workbook).toString());
        engine->rootContext()->setContextProperty(QStringLiteral("fileReveal"), &m_fakes->reveal);
        // The texts with which the program ends a parameter write of 256 parameters cut short after ten
        // acknowledged blocks (the longest it gives: the eleventh block sent, or refused), for the pictures.
        engine->rootContext()->setContextProperty(
            QStringLiteral("writeEndTexts"),
            QVariantMap{{QStringLiteral("linkLost"),
                         ParaExchange::writeEndText(ParaExchange::WriteEnd::LinkClosed, 10, true, 256)},
                        {QStringLiteral("refused"),
                         ParaExchange::writeEndText(ParaExchange::WriteEnd::Refused, 10, false, 256, 2, 240)}});
    }

    void cleanupTestCase() { m_fakes.reset(); }

private:
    std::unique_ptr<PageFakes> m_fakes;
};

QUICK_TEST_MAIN_WITH_SETUP(pages, Setup)

#include "tst_pages.moc"
