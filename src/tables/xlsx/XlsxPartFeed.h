#pragma once

#include <QByteArray>
#include <QIODevice>

// The bytes of one package part as Qt's XML stream reader takes them in, stopped short where the reader would
// do far more work than the bytes are worth. The reader reads a document type declaration whole before it
// reports it, and expands the entities it declares; it compares every attribute of an element with every
// other one, and looks a prefix up through every namespace declaration in scope. So a few kilobytes can cost
// it seconds or gigabytes. The feed follows the markup as it hands the bytes on and ends them (the reader then
// meets the end of the part) before a document type declaration, before an element nested deeper than
// kMaxDepth, within a start tag with more than kMaxAttributes attributes or one that brings the namespace
// declarations in scope past kMaxNamespaces, and at `limit` bytes. stop() tells why the bytes ended early.
//
// Real parts stay far below these bounds: a dozen levels, a few dozen attributes and namespaces.
class XlsxPartFeed : public QIODevice
{
public:
    static constexpr int kMaxDepth = 256;
    static constexpr int kMaxAttributes = 64;  // on one element, namespace declarations included
    static constexpr int kMaxNamespaces = 64;  // declared on an element and the elements around it

    enum class Stop : quint8 { None, Limit, DocumentType, Depth, Attributes, Namespaces };

    XlsxPartFeed(const QByteArray &xml, qint64 limit);

    Stop stop() const;
    qint64 size() const override { return m_end; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    enum class State : quint8 { Text, Open, Bang, Comment, CData, Instruction, EndTag, TagName, InTag, Value, Slash };

    // Follows the markup up to `until`; at a reason to stop, ends the bytes and sets m_stop.
    void follow(qint64 until);
    void end(Stop why);
    void attribute();
    void openElement();

    QByteArray m_xml;       // shared with the caller's bytes, not copied
    qint64 m_end = 0;       // the bytes handed on end here
    qint64 m_given = 0;     // handed on so far
    qint64 m_followed = 0;  // markup followed so far
    Stop m_stop = Stop::None;
    State m_state = State::Text;
    char m_quote = 0;
    qint64 m_markupBegin = 0;  // the '<' of the markup being followed
    int m_depth = 0;
    int m_attributes = 0;   // of the start tag being followed
    int m_declared = 0;     // namespace declarations of that start tag
    int m_inScope = 0;      // declarations of the open elements
    int m_declaredAt[kMaxDepth] = {};
    // The attribute name before '=': its first bytes, enough to tell a namespace declaration.
    char m_name[6] = {};
    int m_nameLength = 0;
    bool m_nameDone = false;
};
