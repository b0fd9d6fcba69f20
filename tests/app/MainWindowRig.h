#pragma once

#include "DebugLines.h"
#include "FakeController.h"
#include "FileSizeLimit.h"
#include "PtyPeer.h"
#include "UnprivilegedFiles.h"

#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class BackEnd;

// What the main window's Quick Tests need of the world behind BackEnd, offered to QML as the context
// property "rig": a controller fake on a link for the window's reactions, and a real Modbus controller
// (libmodbus) behind a pseudo-terminal pair for the end-to-end run. The state machine is ticked by hand.
class MainWindowRig : public QObject
{
    Q_OBJECT

public:
    // releaseFolder: the folder the release server serves as "/release/".
    MainWindowRig(BackEnd &backEnd, const QString &releaseFolder, QObject *parent = nullptr);
    ~MainWindowRig() override;

    // Opens (true) or closes the link to the controller fake: a CAN link (framed serial box) or a plain
    // byte link. Returns the back end's link state afterwards.
    Q_INVOKABLE bool setFakeLink(bool open, bool can);
    // Hands the state, warning and fault code to the back end as the status message of the default series
    // (identifier 0x87, bytes 1, 3 and 2) over the open CAN link, and runs one tick.
    Q_INVOKABLE void sendCodes(int state, int warn, int err);
    // Hands one CAN message to the back end over the open CAN link and runs one tick.
    Q_INVOKABLE void sendCanMessage(int id, const QString &hexData);
    // The link to the controller fake fails as a pulled cable does, and one tick notices it.
    Q_INVOKABLE void pullFakeLink();
    // Runs ticks by hand until the parameter read or write under way has had the given number of blocks
    // answered; gives the ticks used, or -1 when the bound was hit first.
    Q_INVOKABLE int tickUntilParaBlocks(int blocks, int maxTicks);
    // Runs ticks by hand until the controller fake has been sent the given text (Latin-1); gives the ticks
    // used, or -1 when the bound was hit first.
    Q_INVOKABLE int tickUntilSent(const QString &text, int maxTicks);
    // The controller fake's program hands over to its bootloader, which takes a firmware image by Ymodem.
    Q_INVOKABLE void setFakeBootloader();
    // Runs the given number of ticks by hand.
    Q_INVOKABLE void tick(int count);
    // While off, the controller fake takes writes but never answers them (reads are answered).
    Q_INVOKABLE void setFakeAnswersWrites(bool answers);
    // A holding register of the controller fake (0 without a fake).
    Q_INVOKABLE int fakeRegister(int address) const;
    // The link to the controller fake fails, as a pulled cable would; one tick lets the back end find it.
    Q_INVOKABLE void dropFakeLink();
    // Bytes (Latin-1) the controller fake says at the next poll (byte links).
    Q_INVOKABLE void sayFromFake(const QString &text);
    // Runs ticks by hand until the firmware write has reached the percentage, or (with 101) has ended; gives
    // the ticks used, or -1 when the bound was hit first.
    Q_INVOKABLE int tickUntilWritten(int percent, int maxTicks);
    // Every byte the controller fake was sent since the link opened, as Latin-1 text.
    Q_INVOKABLE QString fakeReceived() const;
    // Console text as the controller prints it.
    Q_INVOKABLE void printConsole(const QString &text);
    // A file of the given text in the rig's own folder; gives its file URL ("" when it cannot be written).
    Q_INVOKABLE QString makeFile(const QString &name, const QString &text);
    // Removes the file of a file URL; true when it is gone.
    Q_INVOKABLE bool removeFile(const QString &fileUrl);
    // A value of the application's settings as the next start reads it ("" when there is none).
    Q_INVOKABLE QString setting(const QString &key) const;
    // A parameter template workbook made by openpyxl in the rig's own folder, with the options of
    // para_workbook.py make; gives its file URL ("" when it could not be made).
    Q_INVOKABLE QString makeWorkbook(const QString &name, const QStringList &options = {});
    // The same in a folder of its own that nobody may write into (for root, while setUnprivileged is on).
    Q_INVOKABLE QString makeWorkbookInReadOnlyFolder(const QString &name);
    // While on, this thread reaches files as an unprivileged user, so that permission bits hold for root too.
    Q_INVOKABLE void setUnprivileged(bool on);
    // Puts a release for the product model on the release server: the index "typeBin.inf" with the model's
    // section, a firmware image and a workbook. Gives "" when all is there, else what went wrong.
    Q_INVOKABLE QString publishRelease(const QString &model);

    // Starts the libmodbus controller for the given station behind a pty pair and opens the plain serial
    // link on the other end. Returns "" when all is up, else what went wrong.
    Q_INVOKABLE QString startPtyController(int station);
    // Ticks (each after one tick's wait on the port) until the identity read has run and the machine is idle
    // again; returns the ticks used, or -1 when the bound was hit.
    Q_INVOKABLE int tickUntilIdentityRead();
    // What the controller logged: one line per request it saw.
    Q_INVOKABLE QString controllerLog() const;
    Q_INVOKABLE void stopPtyController();

    // While on, no file the program writes can grow, as on a full disk. True when that holds.
    Q_INVOKABLE bool setFullDisk(bool full);

    // Starts collecting the program's log lines (console.log of QML among them) afresh.
    Q_INVOKABLE void collectLogLines();
    // Ends the collecting; gives the lines collected that begin with the text.
    Q_INVOKABLE QStringList takeLogLines(const QString &start);

private:
    void closeLink();

    BackEnd &m_backEnd;
    QString m_releaseFolder;
    std::unique_ptr<FakeController> m_fake;
    QTemporaryDir m_dir;
    PtyPeer m_line;  // the libmodbus controller on its pty pair
    std::unique_ptr<DebugLines> m_logLines;
    std::unique_ptr<FileSizeLimit> m_fullDisk;
    std::unique_ptr<UnprivilegedFiles> m_unprivileged;
    QString m_readOnlyFolder;  // given back its write permission at the end, so the folder can go
};
