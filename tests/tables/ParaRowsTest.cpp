// The fixed-point form of a parameter: value text <-> two 16-bit registers, low half first.
#include "ParaRows.h"

#include <QtTest>

class ParaRowsTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives a value text, a format and the two registers expected. For example, 1.5 in
    // IQ15 is 1.5 × 32768 = 49152 = 0xC000, which goes in the low half with a high half of 0. For
    // -0.5 in IQ15 the value is -16384, which as 32 bits is 0xFFFFC000, so the low half is 0xC000
    // and the high half is 0xFFFF.
    void textGoesOnTheWireAsValueTimesTwoToTheN_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("format");
        QTest::addColumn<quint16>("low");
        QTest::addColumn<quint16>("high");
        QTest::newRow("IQ15 1.5") << "1.5" << "IQ15" << quint16(0xC000) << quint16(0x0000);
        QTest::newRow("IQ15 -0.5") << "-0.5" << "IQ15" << quint16(0xC000) << quint16(0xFFFF);
        // With no fraction bits, 1.5 becomes 2 and -1.5 becomes -2, which is 0xFFFFFFFE.
        QTest::newRow("IQ0 1.5 rounds half away from zero") << "1.5" << "IQ0" << quint16(0x0002) << quint16(0x0000);
        QTest::newRow("IQ0 -1.5 rounds half away from zero") << "-1.5" << "IQ0" << quint16(0xFFFE) << quint16(0xFFFF);
        // Only a format that starts with exactly "IQ" followed by a number sets the shift. Every
        // other format counts as a shift of 0, so the text is rounded to a plain integer.
        QTest::newRow("no IQ prefix is a plain integer") << "1.5" << "Q15" << quint16(2) << quint16(0);
        QTest::newRow("lower-case iq is a plain integer") << "3" << "iq15" << quint16(3) << quint16(0);
        QTest::newRow("IQ without a number") << "7" << "IQ" << quint16(7) << quint16(0);
        QTest::newRow("IQ with junk") << "7" << "IQx" << quint16(7) << quint16(0);
        QTest::newRow("IQ beyond 32 bits counts as 0") << "7" << "IQ99999999999" << quint16(7) << quint16(0);
        QTest::newRow("not a number is 0") << "abc" << "IQ10" << quint16(0) << quint16(0);
        // 1.5 × 2^30 = 0x60000000, so the whole value lands in the high register.
        QTest::newRow("largest IQ30") << "1.5" << "IQ30" << quint16(0x0000) << quint16(0x6000);
        // These two rows are the ends of the signed 32-bit range: 0x7FFFFFFF and 0x80000000.
        QTest::newRow("largest plain") << "2147483647" << "IQ0" << quint16(0xFFFF) << quint16(0x7FFF);
        QTest::newRow("smallest plain") << "-2147483648" << "" << quint16(0x0000) << quint16(0x8000);
    }
    // The InSigRow check expects the same 32-bit value as UserParaRow, so both row types are held
    // to one conversion.
    void textGoesOnTheWireAsValueTimesTwoToTheN()
    {
        QFETCH(QString, text);
        QFETCH(QString, format);
        QFETCH(quint16, low);
        QFETCH(quint16, high);
        UserParaRow row;
        row.value = text;
        row.qFormat = format;
        const WireValue wire = row.toWire();
        // If the value is refused, the row's problem text is printed as the failure message.
        QVERIFY2(wire.ok, qPrintable(wire.problem));
        QCOMPARE(wire.low(), low);
        QCOMPARE(wire.high(), high);
        InSigRow sig;
        sig.value = text;
        sig.qFormat = format;
        QCOMPARE(sig.toWire().value, wire.value);
    }

    // A value the controller cannot hold is refused, not wrapped into another number.
    void valuesWithoutA32BitFormAreRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("format");
        // 65536 × 2^15 = 2^31, which is one past the largest signed 32-bit value.
        QTest::newRow("IQ15 beyond 65536") << "65536" << "IQ15";
        QTest::newRow("plain beyond 2^31") << "2147483648" << "IQ0";
        QTest::newRow("plain below -2^31") << "-2147483649" << "IQ0";
        // The IQ31 format is expected to be refused for writing, whatever the value.
        QTest::newRow("IQ31") << "0.5" << "IQ31";
        QTest::newRow("negative IQ") << "1" << "IQ-1";
        QTest::newRow("nan") << "nan" << "IQ0";
        QTest::newRow("inf") << "inf" << "IQ10";
    }
    // A refused value must say why: ok is false and the problem text is not empty.
    void valuesWithoutA32BitFormAreRefused()
    {
        QFETCH(QString, text);
        QFETCH(QString, format);
        UserParaRow row;
        row.value = text;
        row.qFormat = format;
        const WireValue wire = row.toWire();
        QVERIFY(!wire.ok);
        QVERIFY(!wire.problem.isEmpty());
    }

    void registersShowAsTextInTheRowsFormat_data()
    {
        QTest::addColumn<quint16>("low");
        QTest::addColumn<quint16>("high");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("text");
        // 0x00018000 = 98304, and 98304 / 32768 = 3, shown with four decimal places.
        QTest::newRow("IQ15 0x18000") << quint16(0x8000) << quint16(0x0001) << "IQ15" << "3.0000";
        QTest::newRow("IQ0 all ones") << quint16(0xFFFF) << quint16(0xFFFF) << "IQ0" << "-1";
        QTest::newRow("no format all ones") << quint16(0xFFFF) << quint16(0xFFFF) << "" << "-1";
        // 0xFFFFC000 read as signed is -16384, and -16384 / 32768 = -0.5.
        QTest::newRow("IQ15 negative half") << quint16(0xC000) << quint16(0xFFFF) << "IQ15" << "-0.5000";
        // 1 / 1024 ≈ 0.000977, which rounds to 0.0010 at four places.
        QTest::newRow("IQ10 rounds to four places") << quint16(1) << quint16(0) << "IQ10" << "0.0010";
        // The controller's own scale for 31 bits is -2^31.
        QTest::newRow("IQ31") << quint16(0) << quint16(0x4000) << "IQ31" << "-0.5000";
    }
    // FctryParaRow must turn the registers into the same text as UserParaRow.
    void registersShowAsTextInTheRowsFormat()
    {
        QFETCH(quint16, low);
        QFETCH(quint16, high);
        QFETCH(QString, format);
        QFETCH(QString, text);
        UserParaRow row;
        row.qFormat = format;
        row.setFromWire(WireValue::fromRegisters(low, high));
        QCOMPARE(row.value, text);
        FctryParaRow sig;
        sig.qFormat = format;
        sig.setFromWire(WireValue::fromRegisters(low, high));
        QCOMPARE(sig.value, text);
    }

    void rangeTestTakesTextsThatAreNotNumbersAsZero_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("upper");
        QTest::addColumn<bool>("inRange");
        QTest::newRow("inside") << "5" << "0" << "10" << true;
        QTest::newRow("on both limits") << "0" << "0" << "0" << true;
        QTest::newRow("above") << "150" << "0" << "100" << false;
        // "abc" counts as 0, and 0 lies within 0..10, so the row is in range.
        QTest::newRow("not a number inside 0..10") << "abc" << "0" << "10" << true;
        // The same 0 lies below the lower limit of 1, so the row is out of range.
        QTest::newRow("not a number outside 1..10") << "abc" << "1" << "10" << false;
        // Both limits count as 0, so the range is 0..0 and the value 0 passes.
        QTest::newRow("limits not numbers") << "0" << "x" << "y" << true;
        // NaN is expected to fail even against limits of ±1e9.
        QTest::newRow("nan fails") << "nan" << "-1e9" << "1e9" << false;
    }
    void rangeTestTakesTextsThatAreNotNumbersAsZero()
    {
        QFETCH(QString, value);
        QFETCH(QString, lower);
        QFETCH(QString, upper);
        QFETCH(bool, inRange);
        UserParaRow row;
        row.value = value;
        row.lower = lower;
        row.upper = upper;
        QCOMPARE(row.inRange(), inRange);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(ParaRowsTest)
#include "ParaRowsTest.moc"
