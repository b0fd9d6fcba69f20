#pragma once

#include <QObject>
#include <QString>

class Com2Can;

// The controller's identity as the page shows it: software version, hardware version and type, each read
// with one Modbus read (registers 0xFFEE, 0xFFED and 0xFFEC) and shown as text, with a placeholder until a
// reply came.
class IdentityReader : public QObject
{
    Q_OBJECT

public:
    enum class Field { SoftVer, HwVer, Type };

    explicit IdentityReader(Com2Can &link, QObject *parent = nullptr);

    QString softVer() const { return m_softVer; }
    QString hwVer() const { return m_hwVer; }
    QString type() const { return m_type; }
    // False while the type shows its placeholder.
    bool typeKnown() const;

    // Sends the read of one field to the station of a node-address character; a station the codec refuses
    // sends nothing. False when the link held the request back because the controller may still be working
    // through earlier requests. The read asks for the field whole; an answer that could be an earlier
    // request's is not taken, and the link asks again.
    bool request(Field field, char node);
    // Takes the reply the link just completed as the field's text; `ticks` only goes to the debug line.
    void takeReply(Field field, int ticks);
    // Back to the three placeholders, each signalled.
    void reset();

signals:
    void softVerChanged();
    void hwVerChanged();
    void typeChanged();

private:
    QString versionText(const char *prefix, int ticks) const;
    QString typeText(int ticks) const;

    Com2Can &m_link;
    QString m_softVer;
    QString m_hwVer;
    QString m_type;
};
