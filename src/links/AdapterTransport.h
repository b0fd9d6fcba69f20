#pragma once

#include "FailureLog.h"
#include "LinkTransport.h"

#include <QString>

#include <cstdint>

class QLibrary;

// What the two CAN adapter links share: a driver library loaded at run time by file name, the functions
// resolved from it, and the LinkTransport side of a link that only carries CAN messages. A subclass supplies
// the adapter's own open, close, frame write and read. Adapter errors are debug lines (a repeated one at most
// once a second); errors that pass by themselves (bus-off, a busy bus, an empty queue) keep the link, while a
// driver that says the adapter itself is gone on every call for kLostPolls polls in a row makes it a link
// error, which closes the link as a pulled serial adapter does.
class AdapterTransport : public LinkTransport
{
public:
    static constexpr int kLostPolls = 31;  // about half a second of 16 ms ticks

    ~AdapterTransport() override;

    AdapterTransport(const AdapterTransport &) = delete;
    AdapterTransport &operator=(const AdapterTransport &) = delete;

    // The driver file; the next open loads the file of this name.
    void setLibraryName(const QString &name) { m_libraryName = name; }
    QString libraryName() const { return m_libraryName; }

    // LinkTransport
    bool isOpen() const override { return m_open; }
    bool carriesFrames() const override { return true; }
    bool send(const QByteArray &bytes) override;
    qint64 sendFrame(const CanMsg &msg) override;
    FramesSent sendRequest(CanMsg &msg, const uint8_t *data, int length) override;
    bool hasError() const override { return !m_lostReason.isEmpty(); }
    QString errorString() const override { return m_lostReason; }
    void clearError() override;

    // The clock of the repeated-failure lines (tests give a clock they move by hand).
    void setFailureClock(FailureLog::Clock clock) { m_failures.setClock(std::move(clock)); }

protected:
    // One function of the driver: where its address goes, its exported name, the debug line when it is
    // missing.
    struct DriverEntry
    {
        void **pointer;
        const char *symbol;
        const char *failLine;
    };

    explicit AdapterTransport(const QString &libraryName);

    // Which entries an open resolves: those still null (a driver that lacked one is asked again next
    // time), or every one, in order, up to the first that is missing.
    enum class Resolve { Missing, Every };

    // Loads the driver file of the current name ("<driverText> load Fail" when it cannot) and resolves the
    // entries. A new file name first clears every entry: what was resolved belongs to the old file. False
    // when anything is missing.
    bool loadDriver(const char *driverText, const DriverEntry *entries, int count, Resolve which,
                    const char *loadedLine = nullptr);

    // Sends the bytes as standard frames of up to 8 bytes with this identifier; gives the frames that went out.
    virtual int writeFrames(uint32_t id, const uint8_t *data, int length) = 0;

    // Hands one received data frame to the sink as a CAN message (a length past 8 is read as 8).
    static void passOn(LinkSink &sink, uint32_t id, bool extended, uint8_t length, const uint8_t *data);

    // A debug line for a failure that may repeat on every call.
    void logFailure(const QString &text) { m_failures.report(text); }
    // What a driver call said of the adapter: it answered (with data, an empty queue or an error that
    // passes), or it said the adapter is gone (`reason` becomes the link error if that lasts).
    void driverAnswered();
    void driverGone(const QString &reason);
    // Ends one poll: counts it when the driver said the adapter is gone since the last one and never
    // answered, and writes the counts of repeated failures that are due.
    void endPoll();
    // The link closes: the counts of repeated failures are written now.
    void flushFailures() { m_failures.flushAll(); }

    bool m_open = false;

private:
    QString m_libraryName;
    QLibrary *m_library = nullptr;  // the driver stays loaded until the program ends
    FailureLog m_failures;
    bool m_goneSincePoll = false;
    int m_gonePolls = 0;
    QString m_goneReason;
    QString m_lostReason;  // set once the adapter was gone for kLostPolls polls; the link error
};
