/*
 * Joins a range of log lines into one text for copying, and replaces the middle of a range longer
 * than the limit with a note.
 */
#include "window/logcopy.h"

#include <QLocale>

namespace logcopy {

namespace {

// Counts as an operator reads them, with thousands marked.
QString count(std::uint64_t number)
{
    return QLocale(QLocale::English).toString(qulonglong(number));
}

} // namespace

QString copiedLines(const std::function<QString(std::uint64_t)>& line, std::uint64_t first,
                    std::uint64_t last, std::uint64_t limit)
{
    // Both ends are included; without this check the unsigned subtraction below would wrap.
    if (last < first)
        return {};
    const std::uint64_t lines = last - first + 1;
    const std::uint64_t head = lines <= limit ? lines : (limit + 1) / 2;
    const std::uint64_t tail = lines <= limit ? 0 : limit / 2;

    QString text;
    const auto add = [&text](const QString& piece) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += piece;
    };
    for (std::uint64_t row = first; row < first + head; ++row)
        add(line(row));
    if (tail > 0) {
        // Lines are numbered from 1 here, as the operator counts them.
        const std::uint64_t leftFirst = first + head, leftLast = last - tail;
        add(QStringLiteral("[... %1 lines left out, lines %2 to %3: one copy takes at most %4 "
                           "lines ...]")
                .arg(count(leftLast - leftFirst + 1), count(leftFirst + 1), count(leftLast + 1),
                     count(limit)));
        for (std::uint64_t row = last - tail + 1; row <= last; ++row)
            add(line(row));
    }
    return text;
}

} // namespace logcopy
