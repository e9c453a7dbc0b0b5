// Reads one member of a zip archive (stored or deflated), for tests that open what an
// export wrote: a spreadsheet is a zip of XML parts.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtEndian>
#include <optional>
#include <zlib.h>

namespace ziptest {

// Reads a little-endian value at byte at; the caller must keep the whole value within b.
inline quint32 le32(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}
inline quint16 le16(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

// The member's bytes, through the central directory; none when it is missing or damaged.
inline std::optional<QByteArray> member(const QByteArray& zip, const QString& name)
{
    // The end-of-central-directory record takes 22 bytes. The last signature found is used, and
    // the record must fit whole before its entry count at +10 and directory offset at +16 are
    // read.
    const qsizetype end = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0 || end + 22 > zip.size())
        return std::nullopt;
    qsizetype at = le32(zip, end + 16);
    const int entries = le16(zip, end + 10);
    // Each central directory header has 46 fixed bytes, then a name, an extra field and a comment,
    // whose lengths give the step to the next header.
    for (int i = 0; i < entries && at + 46 <= zip.size(); ++i) {
        if (le32(zip, at) != 0x02014b50)
            return std::nullopt;
        const int method = le16(zip, at + 10);
        const quint32 packed = le32(zip, at + 20);
        const quint32 size = le32(zip, at + 24);
        const int nameLen = le16(zip, at + 28);
        const int extraLen = le16(zip, at + 30);
        const int commentLen = le16(zip, at + 32);
        const qsizetype local = le32(zip, at + 42);
        const QString entry = QString::fromUtf8(zip.mid(at + 46, nameLen));
        at += 46 + nameLen + extraLen + commentLen;
        if (entry != name)
            continue;
        if (local + 30 > zip.size())
            return std::nullopt;
        // Data follows the local header's 30 fixed bytes plus its own name and extra lengths,
        // which may differ from the directory's.
        const qsizetype data = local + 30 + le16(zip, local + 26) + le16(zip, local + 28);
        const QByteArray raw = zip.mid(data, packed);
        if (method == 0)
            return raw;
        if (method != 8)
            return std::nullopt;
        QByteArray out(qsizetype(size), Qt::Uninitialized);
        // Method 8 is raw deflate, hence the negative window bits. A single Z_FINISH pass must
        // fill the buffer, sized by the directory's uncompressed size, exactly.
        z_stream z{};
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
            return std::nullopt;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
        z.avail_in = uInt(raw.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        const int rc = inflate(&z, Z_FINISH);
        inflateEnd(&z);
        if (rc != Z_STREAM_END || z.total_out != size)
            return std::nullopt;
        return out;
    }
    return std::nullopt;
}

} // namespace ziptest
