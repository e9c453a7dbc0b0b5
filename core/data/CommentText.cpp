/*
 * Converts between a result's single stored comment string and its lines, and derives the cell and
 * tool-tip texts from that string. Writing quotes a line only when it needs quoting. Reading
 * splits on separator characters. CommentCellText, CommentWholeText and CommentToolTip all parse
 * through CommentStringToLines first, so they all see the same lines.
 */
#include "CommentText.h"

namespace {

constexpr QChar kQuote = u'\'';
constexpr QChar kDelimiter = u'\r';

bool isSeparator(QChar c)
{
    // The range includes space, tab, LF and CR. A line holding a plain space must therefore be
    // quoted, or reading would split it there.
    return c.unicode() >= 0x0001 && c.unicode() <= 0x0020;
}

bool needsQuotes(const QString& line)
{
    for (QChar c : line) {
        if (c == kQuote || c == kDelimiter || isSeparator(c))
            return true;
    }
    return false;
}

QString quoted(const QString& line)
{
    QString out;
    out.reserve(line.size() + 2);
    out += kQuote;
    for (QChar c : line) {
        out += c;
        if (c == kQuote)
            out += kQuote;
    }
    out += kQuote;
    return out;
}

} // namespace

QString CommentLinesToString(const QStringList& lines)
{
    // Without this, a lone empty line would write as an empty string, which reads back as no
    // lines. Two apostrophes read back as one empty token.
    if (lines.size() == 1 && lines.front().isEmpty())
        return QString(2, kQuote);
    QString out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out += kDelimiter;
        // Example: {"a b", "it's"} gives 'a b' and 'it''s', joined by a carriage return.
        out += needsQuotes(lines[i]) ? quoted(lines[i]) : lines[i];
    }
    return out;
}

QStringList CommentStringToLines(const QString& text)
{
    QStringList lines;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (true) {
        while (i < n && isSeparator(text[i]))
            ++i;
        if (i >= n)
            break;
        QString token;
        if (text[i] == kQuote) {
            ++i;
            while (i < n) {
                if (text[i] == kQuote) {
                    // A doubled apostrophe inside quotes yields one apostrophe and keeps the token
                    // open.
                    if (i + 1 < n && text[i + 1] == kQuote) {
                        token += kQuote;
                        i += 2;
                        continue;
                    }
                    ++i; // the closing apostrophe
                    break;
                }
                token += text[i++];
            }
        } else {
            const qsizetype start = i;
            // In an unquoted token, an apostrophe after its first character is kept literally.
            while (i < n && !isSeparator(text[i]))
                ++i;
            token = text.mid(start, i - start);
        }
        lines.append(token);
    }
    return lines;
}

QString CommentCellText(const QString& text)
{
    const QStringList lines = CommentStringToLines(text);
    qsizetype first = 0;
    while (first < lines.size() && lines[first].trimmed().isEmpty())
        ++first;
    if (first == lines.size())
        return {};
    QString line = lines[first].trimmed();
    bool more = false;
    for (qsizetype i = first + 1; i < lines.size() && !more; ++i)
        more = !lines[i].trimmed().isEmpty();
    if (line.size() > kCommentCellLength) {
        qsizetype cut = kCommentCellLength;
        // Cutting at 40 when character 40 opens a surrogate pair would split the pair, so the cut
        // falls at 39.
        if (line[cut - 1].isHighSurrogate())
            --cut;
        line.truncate(cut);
        // Trimming keeps the ellipsis from following a space.
        line = line.trimmed();
        more = true;
    }
    if (more)
        line += QChar(0x2026);
    return line;
}

QString CommentWholeText(const QString& text)
{
    return CommentStringToLines(text).join(u'\n');
}

QString CommentToolTip(const QString& text)
{
    const QString whole = CommentWholeText(text);
    if (whole.trimmed().isEmpty())
        return {};
    // pre-wrap keeps the line feeds and still wraps long lines. Escaping makes text such as "<b>"
    // show literally.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + whole.toHtmlEscaped() +
           QStringLiteral("</p>");
}
