#pragma once

#include "LinkTransport.h"

#include <QString>

#include <cstdint>

class QLibrary;

// What the two CAN adapter links share: a driver library loaded at run time by file name, the functions
// resolved from it, and the LinkTransport side of a link that only carries CAN messages. A subclass supplies
// the adapter's own open, close, frame write and read. Adapter errors are debug lines and never close the
// link.
class AdapterTransport : public LinkTransport
{
public:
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
    bool hasError() const override { return false; }
    QString errorString() const override { return QString(); }
    void clearError() override {}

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

    bool m_open = false;

private:
    QString m_libraryName;
    QLibrary *m_library = nullptr;  // the driver stays loaded until the program ends
};
