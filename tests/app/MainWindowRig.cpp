/*
 * Drives the back end for QML tests by running its timer tick by hand, against either a controller
 * fake held in m_fake or a libmodbus controller on a pty pair, and makes fixture files in a
 * temporary folder. The fake-based calls do nothing, or give 0 or "", until setFakeLink has opened
 * a link. Every tickUntil method checks its goal before each tick, so it returns 0 when the goal
 * already holds; after the last tick it checks once more. The full-disk, unprivileged and
 * log-collecting states each hold one object at a time, and resetting it ends that state.
 */
#include "MainWindowRig.h"

#include "BackEnd.h"
#include "FakeLinkOpen.h"
#include "LinkKind.h"
#include "SerialPump.h"
#include "WorkbookFixtures.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

namespace {

// The identity read needs at most 10 + 3 × 30 = 100 ticks, so 250 leaves a wide margin.
constexpr int kMaxTicks = 250;  // an identity read takes 10 idle ticks and at most 3 x 30 reply ticks
constexpr int kStatusId = 0x87; // status message of the default device series

} // namespace

MainWindowRig::MainWindowRig(BackEnd &backEnd, const QString &releaseFolder, QObject *parent)
    : QObject(parent), m_backEnd(backEnd), m_releaseFolder(releaseFolder)
{
}

MainWindowRig::~MainWindowRig()
{
    // Leaves unprivileged access first, so the permission below is restored with the thread's own
    // rights.
    m_unprivileged.reset();
    if (!m_readOnlyFolder.isEmpty())
        QFile::setPermissions(m_readOnlyFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The link is closed before the pty controller stops, so the back end no longer reads a peer
    // that has gone.
    closeLink();
    m_line.peer.stop();
}

void MainWindowRig::closeLink()
{
    // Each opening slot closes the link while one is open.
    if (m_backEnd.portStatus()) {
        if (linkKind == LinkPort3)
            m_backEnd.openPort3(QString(), 115200);
        else
            m_backEnd.openPort2(QString(), 115200);
    }
    // Clears the transport of both slots, whichever one was open.
    m_backEnd.link().setTransport(LinkPort2, nullptr);
    m_backEnd.link().setTransport(LinkPort3, nullptr);
}

bool MainWindowRig::setFakeLink(bool open, bool can)
{
    // The old link closes before m_fake is replaced, which destroys the previous fake.
    closeLink();
    if (open) {
        // A fresh controller for every link, so what it saw belongs to this link only.
        m_fake = std::make_unique<FakeController>();
        m_fake->setCarriesFrames(can);
        // A CAN link goes on LinkPort3, a plain byte link on LinkPort2.
        openFakeLink(m_backEnd, *m_fake, can ? LinkPort3 : LinkPort2);
    }
    // After a close this is false; after an open it tells whether the link really opened.
    return m_backEnd.portStatus();
}

void MainWindowRig::sendCodes(int state, int warn, int err)
{
    if (!m_fake)
        return;
    // Eight bytes, bytes 0 and 4 to 7 left zero: sendCodes(2, 5, 9) gives 00 02 09 05 00 00 00 00.
    QByteArray data(8, '\0');
    data[1] = char(state);
    data[2] = char(err);
    data[3] = char(warn);
    m_fake->queueCanMessage(kStatusId, data);
    // One tick lets the back end take the queued message.
    m_backEnd.timerUpdate();
}

void MainWindowRig::sendCanMessage(int id, const QString &hexData)
{
    if (!m_fake)
        return;
    // Hex pairs become bytes: "0102ff" gives three bytes, 01 02 FF.
    m_fake->queueCanMessage(uint32_t(id), QByteArray::fromHex(hexData.toLatin1()));
    m_backEnd.timerUpdate();
}

int MainWindowRig::tickUntilSent(const QString &text, int maxTicks)
{
    for (int i = 0; i < maxTicks; ++i) {
        if (fakeReceived().contains(text))
            return i;
        m_backEnd.timerUpdate();
    }
    // With maxTicks 5, the text first seen after the fifth tick gives 5; never seen gives -1.
    return fakeReceived().contains(text) ? maxTicks : -1;
}

void MainWindowRig::setFakeBootloader()
{
    if (!m_fake)
        return;
    m_fake->setBootloaderMode(true);
    m_fake->setBootloaderReceives(true);
}

void MainWindowRig::tick(int count)
{
    for (int i = 0; i < count; ++i)
        m_backEnd.timerUpdate();
}

void MainWindowRig::setFakeAnswersWrites(bool answers)
{
    if (m_fake)
        m_fake->setFailure(answers ? FakeController::Failure::None : FakeController::Failure::NoWriteReply);
}

int MainWindowRig::fakeRegister(int address) const
{
    // The address is cut to 16 bits, so 65537 reads register 1.
    return m_fake ? m_fake->registerAt(quint16(address)) : 0;
}

void MainWindowRig::dropFakeLink()
{
    if (!m_fake)
        return;
    m_fake->dropLink(QStringLiteral("cable pulled"));
    m_backEnd.timerUpdate();
}

void MainWindowRig::sayFromFake(const QString &text)
{
    if (m_fake)
        m_fake->queueChunk(text.toLatin1());
}

int MainWindowRig::tickUntilWritten(int percent, int maxTicks)
{
    const FirmwareWriter &writer = m_backEnd.firmware();
    const auto reached = [&] {
        // The percentage of an earlier write stands until the next transfer starts.
        return percent > 100 ? writer.end() != FirmwareWriter::End::None
                             : writer.senderArmed() && int(writer.progressPercent()) >= percent;
    };
    for (int i = 0; i < maxTicks; ++i) {
        if (reached())
            return i;
        m_backEnd.timerUpdate();
    }
    return reached() ? maxTicks : -1;
}

QString MainWindowRig::fakeReceived() const
{
    // Latin-1 maps each byte to one character, so tickUntilSent matches bytes one for one.
    return m_fake ? QString::fromLatin1(m_fake->receivedBytes()) : QString();
}

void MainWindowRig::printConsole(const QString &text)
{
    m_backEnd.appendRcdTxt(text.toLocal8Bit());
}

QString MainWindowRig::makeFile(const QString &name, const QString &text)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        return QString();
    // QML receives a file URL rather than a local path.
    return QUrl::fromLocalFile(path).toString();
}

bool MainWindowRig::removeFile(const QString &fileUrl)
{
    const QString path = QUrl(fileUrl).toLocalFile();
    // Succeeds only when the removal worked and the path no longer exists.
    return QFile::remove(path) && !QFileInfo::exists(path);
}

QString MainWindowRig::setting(const QString &key) const
{
    return QSettings().value(key).toString();
}

QString MainWindowRig::makeWorkbook(const QString &name, const QStringList &options)
{
    const QString path = m_dir.filePath(name);
    const QString problem = WorkbookFixtures::make({{path, options}});
    if (!problem.isEmpty()) {
        qWarning() << "workbook not made:" << problem;
        return QString();
    }
    return QUrl::fromLocalFile(path).toString();
}

QString MainWindowRig::makeWorkbookInReadOnlyFolder(const QString &name)
{
    // Recorded before anything is made, so the destructor restores the folder even if a later step
    // fails.
    m_readOnlyFolder = m_dir.filePath(QStringLiteral("read-only"));
    if (!QDir().mkpath(m_readOnlyFolder))
        return QString();
    // The workbook is written before the permissions are narrowed, while the folder can still be
    // written into.
    const QString url = makeWorkbook(QStringLiteral("read-only/") + name);
    // Others may pass through the rig's folder and read the workbook, but nobody may write into its folder.
    const auto readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;
    // Owner rwx and others r-x on the rig's folder; the read-only folder loses the owner's write
    // bit too.
    if (url.isEmpty() || !QFile::setPermissions(m_dir.path(), readable)
        || !QFile::setPermissions(m_readOnlyFolder, readable & ~QFile::WriteOwner))
        return QString();
    return url;
}

void MainWindowRig::setUnprivileged(bool on)
{
    // The previous state ends before a new one begins, so two never overlap.
    m_unprivileged.reset();
    if (on)
        m_unprivileged = std::make_unique<UnprivilegedFiles>();
}

void MainWindowRig::pullFakeLink()
{
    if (!m_fake)
        return;
    m_fake->dropLink(QStringLiteral("the cable was pulled"));
    m_backEnd.timerUpdate();
}

int MainWindowRig::tickUntilParaBlocks(int blocks, int maxTicks)
{
    const auto reached = [&] {
        const ParaExchange &para = m_backEnd.paraExchange();
        const quint32 count = m_backEnd.state() == BackEndState::ParaWrite ? para.paraWrtCount() : para.paraRcvCount();
        return count >= quint32(blocks);
    };
    for (int i = 0; i < maxTicks; ++i) {
        if (reached())
            return i;
        m_backEnd.timerUpdate();
    }
    return reached() ? maxTicks : -1;
}

bool MainWindowRig::setFullDisk(bool full)
{
    m_fullDisk.reset();
    if (full)
        m_fullDisk = std::make_unique<FileSizeLimit>(0);
    // True when switched off; when on, tells whether the size limit took hold.
    return !full || m_fullDisk->isSet();
}

QString MainWindowRig::publishRelease(const QString &model)
{
    const QDir release(m_releaseFolder);
    // The index written below names these same two files.
    const QString problem = WorkbookFixtures::make({{release.filePath(QStringLiteral("para-v2.xlsx")), {}}});
    if (!problem.isEmpty())
        return problem;
    QFile image(release.filePath(QStringLiteral("fw-v2.bin")));
    QFile index(release.filePath(QStringLiteral("typeBin.inf")));
    if (!image.open(QIODevice::WriteOnly) || image.write("firmware image v2") < 0 || !index.open(QIODevice::WriteOnly))
        return QStringLiteral("release files not written");
    // For model "M1" the index reads "[M1]", then binFile=fw-v2.bin and xlsxFile=para-v2.xlsx, one
    // per line.
    index.write("[" + model.toUtf8() + "]\nbinFile=fw-v2.bin\nxlsxFile=para-v2.xlsx\n");
    return QString();
}

QString MainWindowRig::startPtyController(int station)
{
    closeLink();
    // The controller logs into the rig's folder, where controllerLog reads it back, and ends on
    // its own after 60 seconds.
    const QString problem = m_line.startController(
        {QStringLiteral("--slave"), QString::number(station), QStringLiteral("--log"),
         m_dir.filePath(QStringLiteral("controller.log")), QStringLiteral("--max-seconds"), QStringLiteral("60")});
    if (!problem.isEmpty())
        return problem;
    m_backEnd.openPort2(m_line.configuratorEnd(), 115200);
    return m_backEnd.portStatus() ? QString() : QStringLiteral("the serial link did not open");
}

int MainWindowRig::tickUntilIdentityRead()
{
    // The machine must leave Idle once, so the idle state before the read begins does not count as
    // finished.
    bool left = false;
    for (int i = 0; i < kMaxTicks; ++i) {
        // Waits one tick's time for the controller's bytes, so each tick sees the replies that
        // have arrived.
        pumpSerial(m_backEnd.link().serialPort, BackEnd::kTickMs);
        m_backEnd.timerUpdate();
        left = left || m_backEnd.state() != BackEndState::Idle;
        if (left && m_backEnd.state() == BackEndState::Idle && m_backEnd.cmdQueue().isEmpty())
            return i + 1;
    }
    return -1;
}

QString MainWindowRig::controllerLog() const
{
    QFile file(m_dir.filePath(QStringLiteral("controller.log")));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.readAll());
}

void MainWindowRig::stopPtyController()
{
    closeLink();
    m_line.peer.stop();
}

void MainWindowRig::collectLogLines()
{
    // The old collector must release the message handler before the new one takes it.
    m_logLines.reset();  // gives the message handler back before the next one takes it
    m_logLines = std::make_unique<DebugLines>();
}

QStringList MainWindowRig::takeLogLines(const QString &start)
{
    // Without collecting this gives an empty list; the reset ends collecting either way.
    const QStringList lines = m_logLines ? m_logLines->startingWith(start) : QStringList();
    m_logLines.reset();
    return lines;
}
