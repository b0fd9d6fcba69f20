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
    // As request, for the field a state of the identity read shows. Each read has a form of its own that the
    // controller answers, so none can ask for other registers: when an owed request would be answered in the
    // form of the field's answer (a read of one value, a read of the same field not heard), another field
    // whose answer no owed request's can be taken for is read first, once. Its answer, taken, settles every
    // request before it, and the field is then asked for.
    bool ask(Field field, char node);
    // Takes the reply the link just completed as the text of the field last asked for; `ticks` only goes to the
    // debug line. False when that was another field, read first: `field` is still to be asked for.
    bool takeReply(Field field, int ticks);
    // Back to the three placeholders, each signalled.
    void reset();

signals:
    void softVerChanged();
    void hwVerChanged();
    void typeChanged();

private:
    struct Read
    {
        unsigned short address;
        unsigned short count;
    };
    static Read readOf(Field field);
    QString versionText(const char *prefix, int ticks) const;
    QString typeText(int ticks) const;

    Com2Can &m_link;
    QString m_softVer;
    QString m_hwVer;
    QString m_type;
    Field m_asked = Field::SoftVer;     // whose read went out last through ask()
    Field m_askedFor = Field::SoftVer;  // the field that ask() was last for
    bool m_readAhead = false;           // another field was read first for it already
};
