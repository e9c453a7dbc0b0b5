// Frames of the instrument link: request bytes, the frame check, and how received bytes
// are cut into frames and dispatched.
#include "device/Protocol.h"
#include "device/QelBase.h"

#include <QTest>
#include <cstring>

using namespace qelproto;

namespace {

QByteArray hex(const char* s)
{
    return QByteArray::fromHex(QByteArray(s).replace(' ', ""));
}

// A reply frame of `total` bytes with the given length field and code; body zero.
QByteArray rawFrame(int total, int lengthField, uint8_t code)
{
    // The frame is built by hand rather than with buildFrame, so its length field may disagree
    // with its real size and its check bytes stay zero. A well-formed frame has a length field of
    // total minus 2; for example, 12 bytes carry length 10.
    QByteArray f(total, '\0');
    // 0x80 is the first byte of every frame built in this file and of every reference request.
    f[0] = char(0x80);
    // The length field sits at bytes 1 and 2, written with put16; the tests read it back with
    // le16.
    put16(f.data() + 1, uint16_t(lengthField));
    f[3] = char(code);
    return f;
}

// Built through buildFrame, so the check is filled. The body is four zero bytes followed by the
// raw bytes of a TQelInfo in which only the type, the serial and the first MakeDate byte are set.
QByteArray identityReply(uint8_t devType, uint16_t serial)
{
    TQelInfo info{};
    info.DevType = devType;
    info.SerialNumber = serial;
    info.MakeDate[0] = '7';
    // The struct is copied byte for byte, so the reply's layout follows the struct as the compiler
    // packs it.
    return buildFrame(dcDevInfo, QByteArray(4, '\0') +
                                     QByteArray(reinterpret_cast<const char*>(&info), sizeof info));
}

QByteArray screenFrame(int entries, bool last, uint16_t colour = 0x1234)
{
    // The size is 8 + 4 per entry: 248 entries give 1000 bytes. The frame has no separate check;
    // its last four bytes are the last entry.
    QByteArray f(8 + 4 * entries, '\0');
    f[0] = char(0x80);
    // The length field is the size minus 2, as in every well-formed frame, so the reader takes
    // exactly these bytes.
    put16(f.data() + 1, uint16_t(f.size() - 2));
    f[3] = char(dcScreenShot);
    // Byte 4 flags the last part of a screen; only that flag should raise otScreenReady.
    f[4] = last ? 1 : 0;
    // The entry count at bytes 6 and 7 is what screenCountsAreClamped overwrites with a false
    // claim.
    put16(f.data() + 6, uint16_t(entries));
    // Each entry i holds the colour at 8 + 4i and the number i + 1 at 10 + 4i, so entries differ
    // and their order can be checked.
    for (int i = 0; i < entries; ++i) {
        put16(f.data() + 8 + 4 * i, colour);
        put16(f.data() + 10 + 4 * i, uint16_t(i + 1));
    }
    return f;
}

// The frame with its check bytes left zero, or with a bit of its check flipped.
QByteArray blankCheck(QByteArray f)
{
    // Zeroes only the last kCheckSize bytes; the rest of the frame is kept.
    f.replace(f.size() - kCheckSize, kCheckSize, QByteArray(kCheckSize, '\0'));
    return f;
}
QByteArray wrongCheck(QByteArray f)
{
    // Flips the lowest bit of the last byte. A valid check becomes wrong, and a blank one becomes
    // filled and wrong.
    f[f.size() - 1] = char(f[f.size() - 1] ^ 0x01);
    return f;
}

// Collects the operations the device reports, in arrival order. The callback captures this, so the
// log must outlive every ComPortRxBuf call that may fire it.
struct EventLog
{
    QList<TOperationType> ops;
    TCmdCompleteEvent callback()
    {
        return [this](TOperationType op) { ops.append(op); };
    }
};

} // namespace

class TstProtocol : public QObject
{
    Q_OBJECT
private slots:
    void requestsMatchReferenceBytes_data();
    void requestsMatchReferenceBytes();
    void crcMatchesMpeg2Reference();
    void clockRequestCarriesTheDateBytes();
    void writeRequestsCarryTheWholeCatalogue();

    void frameFedInAnyPiecesIsDispatchedOnce_data();
    void frameFedInAnyPiecesIsDispatchedOnce();
    void runTogetherFramesAreAllDispatched();
    void impossibleLengthsAreSkippedByteByByte_data();
    void impossibleLengthsAreSkippedByteByByte();
    void longFramesAreTakenWhole_data();
    void longFramesAreTakenWhole();
    void partialFrameIsDroppedAfterSilence();

    void wholeBuffersBehaveAsSingleReplies_data();
    void wholeBuffersBehaveAsSingleReplies();
    void checkHabitIsLearnedPerReplyCode_data();
    void checkHabitIsLearnedPerReplyCode();
    void unknownCodesChangeNothing_data();
    void unknownCodesChangeNothing();
    void identityReplyWithoutCallbackStoresRecord();
    void screenPartsRunTogetherAreEachDispatched();
    void screenCountsAreClamped_data();
    void screenCountsAreClamped();
    void callbackReleasingTheObjectStopsDispatch();
};

void TstProtocol::requestsMatchReferenceBytes_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("identity") << devInfoReq() << hex("80 0A 00 01 00 00 00 00 1F 10 21 D0");
    QTest::newRow("archive head") << archHeadReq() << hex("80 0A 00 07 00 00 00 00 14 C7 24 0D");
    QTest::newRow("screen") << screenReq() << hex("80 0A 00 0C 00 00 00 00 74 7F 4A 35");
    QTest::newRow("records after 5")
        << archBlockReq(5) << hex("80 0A 00 08 05 00 00 00 80 7A C9 48");
    QTest::newRow("delete two from 5")
        << resultDeleteReq(5, 2) << hex("80 0A 00 0A 05 00 02 00 1A 9A 3B FC");
    QTest::newRow("clock 2024-03-15 14:05:09")
        << clockWriteReq(2024, 3, 15, 14, 5, 9)
        << hex("80 0E 00 0B 18 03 0F 0E 05 09 00 00 E8 A6 BB D7");
}

void TstProtocol::requestsMatchReferenceBytes()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    // Compared as spaced hex, so a failure prints the differing bytes readably instead of as
    // escaped binary.
    QCOMPARE(frame.toHex(' '), expected.toHex(' '));
}

void TstProtocol::crcMatchesMpeg2Reference()
{
    // Bitwise CRC-32/MPEG-2, checked against its published value for "123456789".
    const auto bitwise = [](const QByteArray& bytes) {
        // Starts from all ones, shifts the most significant bit first and applies no final XOR.
        uint32_t c = 0xFFFFFFFFu;
        for (char ch : bytes) {
            // Each byte enters at the top eight bits of the register.
            c ^= uint32_t(uint8_t(ch)) << 24;
            for (int b = 0; b < 8; ++b)
                c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        }
        return c;
    };
    QCOMPARE(bitwise("123456789"), 0x0376E6E7u);

    // The frame check reads every 4-byte group little-endian, so it equals the bitwise CRC
    // of the bytes with each group reversed.
    const QByteArray bytes("ABCDEFGH\x01\x02\x03\xFF");
    QByteArray swapped;
    // Reverses every 4-byte group. The 12 bytes form three whole groups, so no byte is left over.
    for (int i = 0; i < bytes.size(); i += 4)
        for (int k = 3; k >= 0; --k)
            swapped.append(bytes[i + k]);
    // CalcCRC32 counts 4-byte groups, not bytes: 3 covers all 12 bytes.
    QCOMPARE(CalcCRC32(bytes.constData(), 3), bitwise(swapped));
    // Zero groups leave the starting value untouched.
    QCOMPARE(CalcCRC32("", 0), 0xFFFFFFFFu);
}

void TstProtocol::clockRequestCarriesTheDateBytes()
{
    // Uses the largest value of every field, so a field stored too narrow would show in the bytes.
    const QByteArray f = clockWriteReq(2099, 12, 31, 23, 59, 59);
    // 16 bytes: a 4-byte header, 8 date bytes and a 4-byte check.
    QCOMPARE(f.size(), 16);
    QCOMPARE(f.mid(4, 8), QByteArray::fromHex("630C1F173B3B0000"));
    // The check sits at byte 12, read little-endian, and covers the 3 groups before it.
    QCOMPARE(le32(f.constData() + 12), CalcCRC32(f.constData(), 3));
}

void TstProtocol::writeRequestsCarryTheWholeCatalogue()
{
    // The bytes follow i·7+1, wrapped into a char, so a shifted or truncated copy would not
    // compare equal.
    QByteArray mat(480, '\0');
    for (int i = 0; i < mat.size(); ++i)
        mat[i] = char(i * 7 + 1);
    const QByteArray m = matWriteReq(mat);
    // 4 header bytes, 480 catalogue bytes, 4 zero bytes and a 4-byte check make 492; the length
    // field is 490.
    QCOMPARE(m.size(), 492);
    QCOMPARE(le16(m.constData() + 1), uint16_t(490));
    QCOMPARE(m.mid(4, 480), mat);
    QCOMPARE(m.mid(484, 4), QByteArray(4, '\0'));
    // 122 groups are the 488 bytes before the check.
    QCOMPARE(le32(m.constData() + 488), CalcCRC32(m.constData(), 122));

    const QByteArray obj(300, 'x');
    const QByteArray o = objWriteReq(obj);
    // 300 body bytes give 312 in all: length 310, and a check at 308 over 77 groups, i.e. 308
    // bytes.
    QCOMPARE(o.size(), 312);
    QCOMPARE(le16(o.constData() + 1), uint16_t(310));
    QCOMPARE(o.mid(4, 300), obj);
    QCOMPARE(le32(o.constData() + 308), CalcCRC32(o.constData(), 77));
}

void TstProtocol::frameFedInAnyPiecesIsDispatchedOnce_data()
{
    QTest::addColumn<int>("cut");
    const int size = int(identityReply(1, 2053).size());
    // One row per split point from 1 to size − 1, so cuts fall inside the header, the body and the
    // check.
    for (int cut = 1; cut < size; ++cut)
        QTest::addRow("cut at %d", cut) << cut;
    // −1 selects feeding one byte per call.
    QTest::newRow("byte by byte") << -1;
}

void TstProtocol::frameFedInAnyPiecesIsDispatchedOnce()
{
    QFETCH(int, cut);
    const QByteArray reply = identityReply(1, 2053);
    TQelBase dev;
    EventLog log;
    dev.SetComCallback(log.callback());
    // The second argument of ComPortRxBuf is the arrival time compared with kStaleFrameMs; here it
    // grows by 1 per byte.
    if (cut < 0) {
        for (int i = 0; i < reply.size(); ++i)
            dev.ComPortRxBuf(reply.mid(i, 1), i);
    } else {
        dev.ComPortRxBuf(reply.left(cut), 0);
        // Nothing is dispatched while the frame is incomplete.
        QVERIFY(log.ops.isEmpty());
        dev.ComPortRxBuf(reply.mid(cut), 10);
    }
    QCOMPARE(log.ops, QList<TOperationType>{otDevConnect});
    const uint16_t serial = dev.devInfo().SerialNumber; // a packed field: compared as a copy
    QCOMPARE(serial, uint16_t(2053));
    QCOMPARE(dev.devInfo().MakeDate[0], uint8_t('7'));
}

void TstProtocol::runTogetherFramesAreAllDispatched()
{
    // Replies of one instrument: all of them end with a check.
    const QByteArray stream = identityReply(2, 1) + buildFrame(dcClockWrite, {}) +
                              buildFrame(dcMatWrite, {}) + buildFrame(dcMeasIsGoing, {});
    // In one buffer, and cut across the frame borders.
    for (int cut : {int(stream.size()), 70, 81, 90}) {
        // A fresh device and log for each cut, so the previous round leaves no waiting bytes.
        TQelBase dev;
        EventLog log;
        dev.SetComCallback(log.callback());
        // With the whole-stream cut, the second call passes an empty array, which must add no
        // event.
        dev.ComPortRxBuf(stream.left(cut), 0);
        dev.ComPortRxBuf(stream.mid(cut), 1);
        QCOMPARE(log.ops,
                 (QList<TOperationType>{otDevConnect, otClockWrite, otMatWrite, otMeasIsGoing}));
    }
}

void TstProtocol::impossibleLengthsAreSkippedByteByByte_data()
{
    QTest::addColumn<QByteArray>("garbage");
    // Total is length + 2, so length 4 gives 6 bytes, below the 8 of a header and a check.
    QTest::newRow("total below 8") << QByteArray::fromHex("80040001");
    // Length 11 gives 13 bytes, which is not a multiple of 4.
    QTest::newRow("not a multiple of 4") << QByteArray::fromHex("800b0001000000000000000000");
    // Length 32767 gives 32769 bytes, an odd total.
    QTest::newRow("length 32767: odd total") << QByteArray::fromHex("80ff7f08");
    // No 0x80 marker at all; each byte must be stepped over.
    QTest::newRow("stray zero bytes") << QByteArray(7, '\0');
}

void TstProtocol::impossibleLengthsAreSkippedByteByByte()
{
    QFETCH(QByteArray, garbage);
    TFrameReader r;
    // The good frame follows the garbage. The reader reaches it only by dropping one byte at a
    // time.
    const QByteArray good = rawFrame(12, 10, dcClockWrite);
    r.append(garbage + good, 0);
    QByteArray frame;
    QVERIFY(r.takeFrame(frame));
    QCOMPARE(frame, good);
    QVERIFY(!r.takeFrame(frame));
    // Every garbage byte is counted as dropped, and no byte of the good frame is.
    QCOMPARE(r.droppedBytes(), qint64(garbage.size()));
}

void TstProtocol::longFramesAreTakenWhole_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("piece");
    // (22456 − 12) / 2 = 11222 samples, fed 1000 bytes at a time.
    QTest::newRow("one past 255 records") << 22456 << 1000;
    // The piece size of 4093 does not divide the frame, so cuts land at odd places.
    QTest::newRow("12,000 samples and a check") << 24012 << 4093;
    // 65536 bytes is length field 65534, fed one byte per call.
    QTest::newRow("the largest length, byte by byte") << 65536 << 1;
    QTest::newRow("the largest length, at once") << 65536 << 65536;
}

// The length field alone bounds a frame: a long samples reply is one frame, not garbage
// to resynchronise through.
void TstProtocol::longFramesAreTakenWhole()
{
    QFETCH(int, total);
    QFETCH(int, piece);
    // The body is full of 0x80 markers and small values, so a reader that resynchronised inside it
    // would find frame starts everywhere.
    QByteArray body(total - 8, '\0');
    for (int i = 0; i < body.size(); ++i)
        body[i] = char(0x80 | (i % 13)); // markers and plausible lengths everywhere
    // The sample count at body bytes 2 and 3 is (total − 12) / 2; for example, 24012 gives 12000.
    put16(body.data() + 2, uint16_t((total - 12) / 2));
    const QByteArray big = buildFrame(dcArchSamples, body);
    QCOMPARE(big.size(), total);
    const QByteArray after = rawFrame(12, 10, dcClockWrite);
    const QByteArray stream = big + after;
    TFrameReader r;
    QList<QByteArray> frames;
    QByteArray frame;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        // The last piece is shortened to the bytes left.
        r.append(QByteArrayView(stream).sliced(at, qMin<qsizetype>(piece, stream.size() - at)), 0);
        while (r.takeFrame(frame))
            frames.append(frame);
    }
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames[0], big);
    QCOMPARE(frames[1], after);
    // Taking both frames whole leaves no dropped and no waiting bytes.
    QCOMPARE(r.droppedBytes(), qint64(0));
    QCOMPARE(r.pending(), qsizetype(0));
}

void TstProtocol::partialFrameIsDroppedAfterSilence()
{
    TQelBase dev;
    EventLog log;
    dev.SetComCallback(log.callback());
    // Length 14 on a 12-byte buffer: the frame waits for four more bytes.
    QByteArray cutShort = rawFrame(12, 14, dcClockWrite);
    dev.ComPortRxBuf(cutShort, 0);
    QVERIFY(log.ops.isEmpty());
    // Silence, then a good reply: the remains are dropped, the reply stands on its own.
    dev.ComPortRxBuf(rawFrame(12, 10, dcClockWrite), kStaleFrameMs + 1);
    QCOMPARE(log.ops, QList<TOperationType>{otClockWrite});

    // Within the silence bound the bytes still belong to the waiting frame.
    TFrameReader r;
    r.append(rawFrame(12, 14, dcObjWrite), 0);
    // A gap of exactly kStaleFrameMs keeps the waiting frame. Its four missing bytes arrive and
    // complete 16 bytes.
    r.append(QByteArray(4, '\0'), kStaleFrameMs);
    QByteArray frame;
    QVERIFY(r.takeFrame(frame));
    QCOMPARE(frame.size(), 16);
}

void TstProtocol::wholeBuffersBehaveAsSingleReplies_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<QList<TOperationType>>("events");
    using L = QList<TOperationType>;
    QTest::newRow("clock ack, length 10") << rawFrame(12, 10, dcClockWrite) << L{otClockWrite};
    // Length 14 asks for 16 bytes and only 12 arrive, so the frame waits and nothing is
    // dispatched.
    QTest::newRow("clock ack, length 14") << rawFrame(12, 14, dcClockWrite) << L{};
    // Length 12 means 14 bytes, not a multiple of 4, so the frame is rejected whatever its code.
    QTest::newRow("14 bytes, length 12") << rawFrame(14, 12, dcClockWrite) << L{};
    QTest::newRow("14 bytes, length 12, screen") << rawFrame(14, 12, dcScreenShot) << L{};
    QTest::newRow("materials written") << rawFrame(12, 10, dcMatWrite) << L{otMatWrite};
    QTest::newRow("objects written") << rawFrame(12, 10, dcObjWrite) << L{otObjWrite};
    QTest::newRow("deleted") << rawFrame(12, 10, dcResultDelete) << L{otResultDelete};
    QTest::newRow("busy") << rawFrame(12, 10, dcMeasIsGoing) << L{otMeasIsGoing};
    // A well-formed frame whose body is too short for the identity record raises no otDevConnect.
    QTest::newRow("identity too short") << rawFrame(12, 10, dcDevInfo) << L{};
    QTest::newRow("materials") << buildFrame(dcMatRead, QByteArray(480, 'm')) << L{otMatRead};
    QTest::newRow("objects") << buildFrame(dcObjRead, QByteArray(300, 'o')) << L{otObjRead};
}

void TstProtocol::wholeBuffersBehaveAsSingleReplies()
{
    QFETCH(QByteArray, buffer);
    QFETCH(QList<TOperationType>, events);
    TQelBase dev;
    EventLog log;
    dev.SetComCallback(log.callback());
    dev.ComPortRxBuf(buffer, 0);
    QCOMPARE(log.ops, events);
    if (events == QList<TOperationType>{otMatRead})
        QCOMPARE(dev.matCfg()[19].Name[0], 'm');
    if (events == QList<TOperationType>{otObjRead})
        QCOMPARE(dev.objCfg()[19].Name[14], 'o');
}

void TstProtocol::checkHabitIsLearnedPerReplyCode_data()
{
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::addColumn<QList<TOperationType>>("events");
    using F = QList<QByteArray>;
    using L = QList<TOperationType>;
    const QByteArray identity = identityReply(1, 2053);
    const QByteArray clock = buildFrame(dcClockWrite, {});
    const QByteArray materials = buildFrame(dcMatRead, QByteArray(480, 'm'));
    // The identity's valid check shows the instrument checks; yet each other code has not shown a
    // valid check of its own, so blank checks pass.
    QTest::newRow("identity checked, the others blank")
        << F{identity, blankCheck(clock), blankCheck(materials),
             blankCheck(buildFrame(dcObjRead, QByteArray(300, 'o'))),
             blankCheck(buildFrame(dcMeasIsGoing, {}))}
        << L{otDevConnect, otClockWrite, otMatRead, otObjRead, otMeasIsGoing};
    // After a valid clock check, a blank clock reply is refused, but a blank reply of another code
    // still passes: four events from five frames.
    QTest::newRow("blank after a valid check of the code")
        << F{identity, blankCheck(clock), clock, blankCheck(clock),
             blankCheck(buildFrame(dcMatWrite, {}))}
        << L{otDevConnect, otClockWrite, otClockWrite, otMatWrite};
    // Once the instrument has shown a valid check, every filled wrong check is refused, including
    // one made from a blank check.
    QTest::newRow("filled and wrong, from an instrument that checks")
        << F{identity, wrongCheck(clock), wrongCheck(materials), wrongCheck(blankCheck(clock))}
        << L{otDevConnect};
    // Nothing has shown that this instrument checks at all: its last four bytes may be data.
    QTest::newRow("filled and wrong, before any valid check")
        << F{wrongCheck(clock), wrongCheck(materials)} << L{otClockWrite, otMatRead};
}

// Some instruments fill the check only in some replies: zero check bytes pass until replies
// of that code have shown a valid check, and a filled check that fails never does once the
// instrument has shown that it checks.
void TstProtocol::checkHabitIsLearnedPerReplyCode()
{
    QFETCH(QList<QByteArray>, frames);
    QFETCH(QList<TOperationType>, events);
    TQelBase dev;
    EventLog log;
    dev.SetComCallback(log.callback());
    // Arrival times 0, 1, 2… keep every frame apart from the silence bound.
    for (int i = 0; i < frames.size(); ++i)
        dev.ComPortRxBuf(frames[i], i);
    QCOMPARE(log.ops, events);
}

void TstProtocol::unknownCodesChangeNothing_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("2") << 2;
    QTest::newRow("13") << 13;
    QTest::newRow("200") << 200;
    // Code 0 is included, so a zeroed frame is also ignored.
    QTest::newRow("0") << 0;
}

void TstProtocol::unknownCodesChangeNothing()
{
    QFETCH(int, code);
    TQelBase dev;
    EventLog log;
    dev.SetComCallback(log.callback());
    // A 108-byte frame with a valid check, so only the unknown code keeps it from being handled.
    QByteArray f = buildFrame(uint8_t(code), QByteArray(100, '\x5A'));
    dev.ComPortRxBuf(f, 0);
    QVERIFY(log.ops.isEmpty());
    // Type, archive, screen and catalogue all keep their empty starting values.
    QCOMPARE(dev.GetDevType(), uint8_t(0));
    QCOMPARE(dev.archive().size(), 0);
    QCOMPARE(dev.screenEntries(), 0);
    QCOMPARE(dev.matCfg()[0].Name[0], '\0');
    // The reader is left clean: the next reply is handled.
    dev.ComPortRxBuf(rawFrame(12, 10, dcClockWrite), 1);
    QCOMPARE(log.ops, QList<TOperationType>{otClockWrite});
}

void TstProtocol::identityReplyWithoutCallbackStoresRecord()
{
    TQelBase dev;
    // No callback is set, yet the identity record must still be stored and the name formed from
    // it.
    dev.SetLang(enUS);
    dev.ComPortRxBuf(identityReply(1, 2053), 0);
    QCOMPARE(dev.GetDevType(), uint8_t(1));
    QCOMPARE(dev.GetDeviceName(), QStringLiteral("QEL-1.2 № A005"));
}

void TstProtocol::screenPartsRunTogetherAreEachDispatched()
{
    // Two full 1000-byte parts in one buffer, then a last part cut off at 500 bytes.
    TQelBase dev;
    EventLog log;
    dev.SetComCallback(log.callback());
    const QByteArray p1 = screenFrame(248, false);
    const QByteArray p2 = screenFrame(248, true);
    QCOMPARE(p1.size(), 1000);
    QCOMPARE(le16(p1.constData() + 1), uint16_t(998));
    dev.ComPortRxBuf(p1 + p2, 0);
    // Both 248-entry parts of the one buffer are stored: 496 entries.
    QCOMPARE(dev.screenEntries(), 496);
    QCOMPARE(log.ops, QList<TOperationType>{otScreenReady}); // the flag of the second part
    // Entries keep their bytes and order.
    QCOMPARE(QByteArray(dev.screenBuffer() + 248 * 4, 4), p2.mid(8, 4));

    TQelBase dev2;
    // The second part is cut at byte 500, so only the first is whole.
    dev2.ComPortRxBuf(p1 + p2.left(500), 0);
    // The incomplete part adds nothing until it is finished.
    QCOMPARE(dev2.screenEntries(), 248);
    dev2.ComPortRxBuf(p2.mid(500), 1); // the rest of the second part comes soon after
    QCOMPARE(dev2.screenEntries(), 496);

    // Three replies of 248, 248 and 100 entries with flags 0, 0, 1.
    TQelBase dev3;
    EventLog log3;
    dev3.SetComCallback(log3.callback());
    dev3.ComPortRxBuf(screenFrame(248, false), 0);
    dev3.ComPortRxBuf(screenFrame(248, false), 1);
    // Parts flagged 0 store entries but raise no event.
    QVERIFY(log3.ops.isEmpty());
    dev3.ComPortRxBuf(screenFrame(100, true), 2);
    // 248 + 248 + 100 = 596 entries, with one otScreenReady from the part flagged 1.
    QCOMPARE(dev3.screenEntries(), 596);
    QCOMPARE(log3.ops, QList<TOperationType>{otScreenReady});
}

void TstProtocol::screenCountsAreClamped_data()
{
    QTest::addColumn<int>("claimed");
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("expected");
    // A claim of 5000 over 10 held entries stores only the 10.
    QTest::newRow("claims more than the frame") << 5000 << 10 << 10;
    // A claim of zero stores none, though 10 entries are present.
    QTest::newRow("claims zero") << 0 << 10 << 0;
    QTest::newRow("exact") << 10 << 10 << 10;
}

void TstProtocol::screenCountsAreClamped()
{
    QFETCH(int, claimed);
    QFETCH(int, held);
    QFETCH(int, expected);
    TQelBase dev;
    QByteArray f = screenFrame(held, false);
    // The count field is overwritten after the frame is built; the entries held stay as built.
    put16(f.data() + 6, uint16_t(claimed));
    dev.ComPortRxBuf(f, 0);
    QCOMPARE(dev.screenEntries(), expected);
}

void TstProtocol::callbackReleasingTheObjectStopsDispatch()
{
    // A window may drop its workspace from inside the callback; the frames still waiting
    // in the same buffer must not be handled by the freed object.
    auto* dev = new TQelBase;
    int calls = 0;
    // The callback deletes the device it belongs to, while ComPortRxBuf is still running on it.
    dev->SetComCallback([&](TOperationType) {
        ++calls;
        delete dev;
    });
    dev->ComPortRxBuf(rawFrame(12, 10, dcClockWrite) + rawFrame(12, 10, dcMatWrite), 0);
    // Only the first of the two frames in the buffer is dispatched.
    QCOMPARE(calls, 1);
}

QTEST_GUILESS_MAIN(TstProtocol)
#include "tst_protocol.moc"
