/*
 * Cuts the game's raw output into text lines and renders log4j XML events as "[time]
 * [thread/level]: message". Each read is appended to m_pending; take passes on the complete events
 * and lines at its front and keeps the unfinished tail for the next read, and finish empties that
 * tail at the end. eventEnd finds where an event stops and eventLines turns it into text.
 * m_scanned is an offset into m_pending, so it must shift whenever bytes are cut from the front.
 * m_afterEvent lets the line break behind an event be swallowed.
 */
#include "game/GameOutputLines.h"

#include <QDateTime>

namespace {

// Applies to a line whose end has not arrived yet; one with its line break is passed on whole at
// any length.
constexpr int kLineLimit = 65536;
// An unfinished event that grows past this is given up and passed on as plain lines.
constexpr int kEventLimit = 1024 * 1024;

const QByteArray kEventStart = QByteArrayLiteral("<log4j:Event");
const QByteArray kEventClose = QByteArrayLiteral("</log4j:Event>");
const QByteArray kCdataStart = QByteArrayLiteral("<![CDATA[");
const QByteArray kCdataEnd = QByteArrayLiteral("]]>");

// One output line as text: UTF-8 up to the first NUL byte, without a
// trailing carriage return.
QString decodeLine(QByteArray bytes)
{
    // The NUL cut comes first so that a carriage return just before it is removed too: "ab\r\0cd"
    // becomes "ab".
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

bool isBlank(char c)
{
    // The line feed is left out on purpose: take skips indentation with this test and must stop at
    // the end of the line.
    return c == ' ' || c == '\t' || c == '\r';
}

// What may follow an element name in a tag.
bool isTagEnd(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/';
}

// True when `bytes` from `at` could still become `word` once more arrives.
bool mayBecome(const QByteArray& bytes, int at, const QByteArray& word)
{
    // Compares only the bytes that are there, so "<log" at the end of the data matches the event
    // start. With no bytes left the answer is true, which is why take tests for the end first.
    const int n = qMin(bytes.size() - at, word.size());
    return std::equal(word.constBegin(), word.constBegin() + n, bytes.constBegin() + at);
}

bool startsAt(const QByteArray& bytes, int at, const QByteArray& word)
{
    return bytes.size() - at >= word.size() && mayBecome(bytes, at, word);
}

// XML character references and the five named entities.
QByteArray unescape(const QByteArray& text)
{
    // Decodes once only: "&amp;lt;" gives "&lt;", because the scan continues behind the replaced
    // reference.
    if (!text.contains('&'))
        return text;
    QByteArray out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const int semi = text.at(i) == '&' ? text.indexOf(';', i) : -1;
        // A semicolon more than 10 bytes away is not taken as the end of a reference, so a lone
        // "&" in prose stays as it is.
        if (semi < 0 || semi - i > 10) {
            out.append(text.at(i));
            continue;
        }
        const QByteArray name = text.mid(i + 1, semi - i - 1);
        QString decoded;
        if (name == "lt") decoded = QStringLiteral("<");
        else if (name == "gt") decoded = QStringLiteral(">");
        else if (name == "amp") decoded = QStringLiteral("&");
        else if (name == "quot") decoded = QStringLiteral("\"");
        else if (name == "apos") decoded = QStringLiteral("'");
        else if (name.startsWith('#')) {
            bool ok = false;
            const uint code = name.startsWith("#x") ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            // Zero and values above the Unicode range leave `decoded` empty, which keeps the text
            // as written.
            if (ok && code > 0 && code <= 0x10ffff)
                decoded = QString::fromUcs4(&code, 1);
        }
        // Only the "&" is copied here; the following bytes come through as ordinary text, so
        // "&foo;" is unchanged.
        if (decoded.isEmpty()) {
            out.append(text.at(i));
            continue;
        }
        out.append(decoded.toUtf8());
        i = semi;
    }
    return out;
}

// The attributes of a start tag's text (between the tag name and '>').
QByteArray attribute(const QByteArray& tag, const QByteArray& name)
{
    // Walks whole name-and-value pairs instead of searching for the name, so text such as "level="
    // inside another value cannot match.
    int i = 0;
    while (i < tag.size()) {
        const int eq = tag.indexOf('=', i);
        if (eq < 0)
            break;
        const QByteArray key = tag.mid(i, eq - i).trimmed();
        int q = eq + 1;
        while (q < tag.size() && isBlank(tag.at(q)))
            ++q;
        if (q >= tag.size() || (tag.at(q) != '"' && tag.at(q) != '\''))
            break;
        // Looks for the same quote that opened the value, so "it's" in double quotes stays whole.
        const int close = tag.indexOf(tag.at(q), q + 1);
        if (close < 0)
            break;
        if (key == name)
            return unescape(tag.mid(q + 1, close - q - 1));
        i = close + 1;
    }
    return QByteArray();
}

void appendLines(QStringList& out, const QByteArray& text, const QString& prefix)
{
    QList<QByteArray> lines = text.split('\n');
    // Trailing empty lines are dropped, but one line always stays, so an empty message still
    // yields its prefix. "a\nb\n" gives the prefixed "a" and then a bare "b".
    while (lines.size() > 1 && decodeLine(lines.last()).isEmpty())
        lines.removeLast();
    for (int i = 0; i < lines.size(); ++i)
        out << (i == 0 ? prefix : QString()) + decodeLine(lines.at(i));
}

} // namespace

QStringList GameOutputLines::eventLines(const QByteArray& event)
{
    const int tagEnd = [&] {
        // The start tag ends at the first '>' outside a quoted value.
        char quote = 0;
        for (int i = kEventStart.size(); i < event.size(); ++i) {
            const char c = event.at(i);
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return i;
            }
        }
        return -1;
    }();
    // Without a complete start tag the bytes are shown as they are instead of being lost.
    if (tagEnd < 0)
        return QStringList{decodeLine(event)};
    const QByteArray tag = event.mid(kEventStart.size(), tagEnd - kEventStart.size());

    // The text of each child element: CDATA sections joined, other text unescaped.
    QByteArray message, throwable, current, text;
    bool inside = false;
    int i = tagEnd + 1;
    while (i < event.size()) {
        const int lt = event.indexOf('<', i);
        if (inside)
            text += unescape(event.mid(i, (lt < 0 ? event.size() : lt) - i));
        if (lt < 0)
            break;
        if (startsAt(event, lt, kCdataStart)) {
            const int close = event.indexOf(kCdataEnd, lt + kCdataStart.size());
            const int stop = close < 0 ? event.size() : close;
            if (inside)
                text += event.mid(lt + kCdataStart.size(), stop - lt - kCdataStart.size());
            // For an unclosed section this lies beyond the end, which simply ends the loop.
            i = stop + kCdataEnd.size();
            continue;
        }
        const int gt = event.indexOf('>', lt);
        if (gt < 0)
            break;
        const QByteArray inner = event.mid(lt + 1, gt - lt - 1);
        if (inner.startsWith('/')) {
            // A closing tag of any other name is passed over, and collecting goes on.
            if (inside && inner.mid(1).trimmed() == current) {
                if (current == "log4j:Message")
                    message = text;
                else if (current == "log4j:Throwable")
                    throwable = text;
                inside = false;
            }
        } else if (!inner.endsWith('/')) {
            const int space = inner.indexOf(' ');
            // There is no stack of open elements: a new start tag replaces the current one and
            // discards the text gathered so far.
            current = (space < 0 ? inner : inner.left(space)).trimmed();
            text.clear();
            inside = true;
        }
        i = gt + 1;
    }

    bool ok = false;
    const qint64 millis = attribute(tag, "timestamp").toLongLong(&ok);
    // A missing or non-numeric timestamp falls back to the time of decoding.
    const QDateTime when = ok ? QDateTime::fromMSecsSinceEpoch(millis) : QDateTime::currentDateTime();
    // All three values go into one arg call, so a "%2" inside a thread name is not replaced by the
    // level.
    const QString prefix = QStringLiteral("[%1] [%2/%3]: ")
                               .arg(when.toString(QStringLiteral("HH:mm:ss")),
                                    QString::fromUtf8(attribute(tag, "thread")),
                                    QString::fromUtf8(attribute(tag, "level")));
    QStringList out;
    appendLines(out, message, prefix);
    // Stack trace lines carry no prefix, so they read as a continuation of the message.
    if (!throwable.isEmpty())
        appendLines(out, throwable, QString());
    return out;
}

// Returns the offset just behind the closing tag, or -1 while the event is incomplete.
int GameOutputLines::eventEnd(int from)
{
    // Scanning resumes where the last incomplete look stopped, so an event
    // that arrives in many small reads is not scanned again from its start.
    int i = qMax(from + kEventStart.size(), m_scanned);
    while (true) {
        const int lt = m_pending.indexOf('<', i);
        if (lt < 0) {
            m_scanned = m_pending.size();
            return -1;
        }
        // Stays on the "<" while its tag is undecided, so the next read judges it again with more
        // bytes.
        m_scanned = lt;
        // CDATA is tested first because a closing event tag inside such a section is only message
        // text.
        if (mayBecome(m_pending, lt, kCdataStart)) {
            if (!startsAt(m_pending, lt, kCdataStart))
                return -1;
            const int close = m_pending.indexOf(kCdataEnd, lt + kCdataStart.size());
            if (close < 0)
                return -1;
            i = close + kCdataEnd.size();
        } else if (mayBecome(m_pending, lt, kEventClose)) {
            if (!startsAt(m_pending, lt, kEventClose))
                return -1;
            // The next event must be searched from its own start, not from a position reached in
            // this one.
            m_scanned = 0;
            return lt + kEventClose.size();
        } else {
            i = lt + 1;
        }
    }
}

void GameOutputLines::takeRawLines(QStringList& out)
{
    QList<QByteArray> lines = m_pending.split('\n');
    // Splitting "a\n" gives "a" and an empty rest, which would otherwise show up as an extra blank
    // line.
    if (m_pending.endsWith('\n'))
        lines.removeLast();
    for (const QByteArray& line : lines)
        out << decodeLine(line);
    m_pending.clear();
    m_scanned = 0;
}

QStringList GameOutputLines::take(const QByteArray& bytes, QStringList* overlong)
{
    m_pending.append(bytes);
    QStringList out;
    int pos = 0; // what is before it has been passed on; cut off once at the end
    while (pos < m_pending.size()) {
        int start = pos;
        while (start < m_pending.size() && isBlank(m_pending.at(start)))
            ++start;
        const int lineEnd = m_pending.indexOf('\n', pos);

        // The layout writes a line break behind an event; with "\r\n" the blank skip stops at the
        // line feed, and that line is dropped. If text follows instead, pos has not moved, so its
        // indentation is kept.
        if (m_afterEvent) {
            if (start == m_pending.size())
                break; // only the layout's blanks so far
            m_afterEvent = false;
            if (start == lineEnd) {
                pos = lineEnd + 1;
                continue;
            }
        }

        const int afterName = start + kEventStart.size();
        // The byte behind the name must end it, so "<log4j:Events>" is treated as an ordinary
        // line.
        if (start < m_pending.size() && mayBecome(m_pending, start, kEventStart)
            && (afterName >= m_pending.size() || isTagEnd(m_pending.at(afterName)))) {
            if (afterName >= m_pending.size())
                break; // maybe an event, not yet known
            const int end = eventEnd(start);
            if (end < 0) {
                if (m_pending.size() - pos > kEventLimit) {
                    // takeRawLines passes on the whole buffer, so what has already been returned
                    // must be removed first, and pos must be 0 for the final cut below.
                    m_pending.remove(0, pos);
                    pos = 0;
                    takeRawLines(out);
                }
                break;
            }
            out << eventLines(m_pending.mid(start, end - start));
            pos = end;
            m_afterEvent = true;
            continue;
        }

        if (lineEnd < 0) {
            if (m_pending.size() - pos > kLineLimit) {
                const QByteArray rest = m_pending.mid(pos);
                // The bounds guarantee progress: a cut of 0 would repeat this step forever.
                // Without a cut function the whole rest goes out as one piece.
                const int cut = m_cut ? qBound(1, m_cut(rest, kLineLimit), rest.size()) : rest.size();
                const QString piece = decodeLine(rest.left(cut));
                if (overlong)
                    *overlong << piece;
                else
                    out << piece;
                pos += cut;
                continue;   // what is left may still be over the limit
            }
            break;
        }
        out << decodeLine(m_pending.mid(pos, lineEnd - pos));
        pos = lineEnd + 1;
    }
    m_pending.remove(0, pos);
    // Keeps the search position on the same byte: with 100 bytes removed, 150 becomes 50. It may
    // also lie before pos, hence the floor of 0.
    m_scanned = qMax(0, m_scanned - pos);
    return out;
}

QStringList GameOutputLines::finish()
{
    QStringList out;
    // Blanks left behind an event belong to the layout and give no line; any other rest is passed
    // on even without a line break.
    if (!m_pending.isEmpty() && !(m_afterEvent && m_pending.trimmed().isEmpty()))
        takeRawLines(out);
    clear();
    return out;
}

// m_cut is kept, so the object can serve another run with the same cut function.
void GameOutputLines::clear()
{
    m_pending.clear();
    m_scanned = 0;
    m_afterEvent = false;
}
