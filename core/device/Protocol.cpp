/*
 * Builds and checks the frames of the instrument link. The check is a CRC-32 computed four bits at
 * a time from a 16-entry table, over little-endian 32-bit words. Request and reply builders lay
 * out marker, length (total size − 2), code, zero-padded body and check, at a size that is a
 * multiple of four. TFrameReader keeps received bytes in one buffer with a read position, fPos,
 * and a stream offset, fBase. Its frames are cut by their length fields, and received() and
 * consumed() stay stream positions even when the buffer is compacted or cleared.
 */
#include "Protocol.h"

#include <array>
#include <cstring>

namespace qelproto {

namespace {

// T[i]: the CRC of the nibble i standing in the top four bits of a word.
constexpr std::array<uint32_t, 16> makeNibbleTable()
{
    // Each entry is the nibble placed in the top four bits and shifted four times through the
    // polynomial. The assert pins entry 1 to the polynomial itself.
    std::array<uint32_t, 16> t{};
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t c = i << 28;
        for (int b = 0; b < 4; ++b)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
        t[i] = c;
    }
    return t;
}
constexpr auto kNibbleTable = makeNibbleTable();
static_assert(kNibbleTable[0] == 0 && kNibbleTable[1] == 0x04C11DB7u);

} // namespace

uint32_t CalcCRC32(const void* data, int words)
{
    const char* p = static_cast<const char*>(data);
    uint32_t c = 0xFFFFFFFFu;
    // Starts from all ones and applies no final inversion. Each word takes eight table steps, each
    // indexed by the current top nibble. Bytes past the last whole word are not covered.
    for (int w = 0; w < words; ++w, p += 4) {
        c ^= le32(p);
        for (int k = 0; k < 8; ++k)
            c = (c << 4) ^ kNibbleTable[c >> 28];
    }
    return c;
}

bool endsWithCheck(QByteArrayView frame)
{
    const qsizetype size = frame.size();
    // A frame needs at least one word besides the check. For a 12-byte frame, the CRC of the first
    // 2 words is compared with bytes 8 to 11.
    if (size < 8 || size % 4 != 0)
        return false;
    return le32(frame.data() + size - kCheckSize) ==
           CalcCRC32(frame.data(), int((size - kCheckSize) / 4));
}

bool checkIsBlank(QByteArrayView frame)
{
    return frame.size() >= kCheckSize && le32(frame.data() + frame.size() - kCheckSize) == 0;
}

QByteArray buildRequest(uint8_t code, QByteArrayView body, int totalSize)
{
    // The length field holds total − 2, so a 12-byte request carries 10.
    Q_ASSERT(totalSize % 4 == 0 && totalSize >= 12 && body.size() <= totalSize - 8);
    QByteArray f(totalSize, '\0');
    char* d = f.data();
    d[0] = char(kMarker);
    put16(d + 1, uint16_t(totalSize - 2));
    d[3] = char(code);
    if (!body.isEmpty())
        std::memcpy(d + 4, body.data(), size_t(body.size()));
    // The check covers every word before it, padding included.
    put32(d + totalSize - 4, CalcCRC32(d, (totalSize - 4) / 4));
    return f;
}

QByteArray buildFrame(uint8_t code, QByteArrayView body)
{
    // Header plus body plus check, rounded up to four. A 6-byte body gives 14, rounded to 16. An
    // empty body gives 8, raised to the 12 that buildRequest requires.
    int size = 4 + int(body.size()) + 4;
    size = (size + 3) & ~3;
    if (size < 12)
        size = 12;
    return buildRequest(code, body, size);
}

QByteArray buildUncheckedFrame(uint8_t code, QByteArrayView body)
{
    // No check bytes here. A 5-byte body gives 9, rounded to 12; an empty body gives 4, raised to
    // kMinFrameSize.
    int size = 4 + int(body.size());
    size = qMax((size + 3) & ~3, kMinFrameSize);
    QByteArray f(size, '\0');
    char* d = f.data();
    d[0] = char(kMarker);
    put16(d + 1, uint16_t(size - 2));
    d[3] = char(code);
    if (!body.isEmpty())
        std::memcpy(d + 4, body.data(), size_t(body.size()));
    return f;
}

namespace {
QByteArray simpleReq(uint8_t code)
{
    return buildRequest(code, {}, 12);
}
QByteArray twoWordReq(uint8_t code, uint16_t a, uint16_t b)
{
    // Two little-endian 16-bit values at body offsets 0 and 2, in a 12-byte frame.
    char body[4];
    put16(body, a);
    put16(body + 2, b);
    return buildRequest(code, QByteArrayView(body, 4), 12);
}
} // namespace

QByteArray devInfoReq()
{
    return simpleReq(dcDevInfo);
}
QByteArray matReadReq()
{
    return simpleReq(dcMatRead);
}
QByteArray objReadReq()
{
    return simpleReq(dcObjRead);
}
QByteArray archHeadReq()
{
    return simpleReq(dcArchHead);
}
QByteArray screenReq()
{
    return simpleReq(dcScreenShot);
}

QByteArray matWriteReq(QByteArrayView matCfg480)
{
    // The block is cut to 480 bytes. The 492-byte frame leaves four zero bytes between it and the
    // check; the object frame below does the same with 300 and 312.
    return buildRequest(dcMatWrite, matCfg480.first(qMin<qsizetype>(matCfg480.size(), 480)), 492);
}

QByteArray objWriteReq(QByteArrayView objCfg300)
{
    return buildRequest(dcObjWrite, objCfg300.first(qMin<qsizetype>(objCfg300.size(), 300)), 312);
}

QByteArray archBlockReq(uint16_t lastAbsIndex)
{
    return twoWordReq(dcArchBlock, lastAbsIndex, 0);
}

QByteArray archSamplesReq(uint16_t absIndex, uint16_t firstSample)
{
    return twoWordReq(dcArchSamples, absIndex, firstSample);
}

QByteArray resultDeleteReq(uint16_t absIndex, uint16_t count)
{
    return twoWordReq(dcResultDelete, absIndex, count);
}

QByteArray clockWriteReq(int year, int month, int day, int hour, int minute, int second)
{
    // The year goes in one byte as its offset from 2000.
    const char body[6] = {char(year - 2000), char(month),  char(day),
                          char(hour),        char(minute), char(second)};
    return buildRequest(dcClockWrite, QByteArrayView(body, 6), 16);
}

void TFrameReader::append(QByteArrayView bytes, qint64 nowMs)
{
    // This runs even for an empty append, so a later empty call can still discard a stale partial
    // frame; its bytes are counted as dropped.
    if (pending() > 0 && nowMs - fLastByteMs > kStaleFrameMs) {
        fDropped += pending();
        clear();
    }
    if (bytes.isEmpty())
        return;
    // Bytes already taken are discarded first, and fBase advances past them.
    compact();
    fBuf.append(bytes.data(), bytes.size());
    fLastByteMs = nowMs;
}

bool TFrameReader::takeFrame(QByteArray& frame)
{
    for (;;) {
        const qsizetype avail = fBuf.size() - fPos;
        if (avail < 3)
            return false;
        const char* p = fBuf.constData() + fPos;
        // For example, a length field of 10 gives a 12-byte frame. An impossible length moves the
        // search on by only one byte.
        const int total = int(le16(p + 1)) + 2;
        if (total < kMinFrameSize || total % 4 != 0 || total > kMaxFrameSize) {
            ++fPos; // garbage: look again one byte further on
            ++fDropped;
            continue;
        }
        // An incomplete frame keeps fPos at its start until more bytes come.
        if (avail < total)
            return false;
        // When the buffer is exactly one frame, it is moved out rather than copied, and fBase
        // advances by its size so the stream positions stay right.
        if (fPos == 0 && avail == total) {
            frame = std::move(fBuf); // the common case: one reply in one buffer
            fBuf = QByteArray();
            fPos = 0;
            fBase += total;
        } else {
            frame = QByteArray(p, total);
            fPos += total;
        }
        return true;
    }
}

void TFrameReader::clear()
{
    // Discarded bytes still count toward fBase, so received() never goes back.
    fBase += fBuf.size();
    fBuf.clear();
    fPos = 0;
}

void TFrameReader::compact()
{
    if (fPos == 0)
        return;
    fBase += fPos;
    if (fPos == fBuf.size()) {
        fBuf.clear();
    } else {
        fBuf.remove(0, fPos);
    }
    fPos = 0;
}

} // namespace qelproto
