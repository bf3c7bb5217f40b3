#include "app/viewmodels/PathText.h"

#include <QChar>
#include <QStringList>
#include <algorithm>

namespace orv::launcher::viewmodels::PathText {

namespace {

const QString kEllipsis = QStringLiteral("\u2026");

// `text` cut in its middle to `limit` characters; the end (a file's extension) gets the larger half.
QString CutMiddle(const QString& text, int limit) {
  if (text.size() <= limit) return text;
  const int keep = std::max(limit - 1, 2);
  const int head = keep / 2;
  return text.left(head) + kEllipsis + text.right(keep - head);
}

bool EndsWord(QChar c) { return c.isSpace(); }

// Punctuation that closes a sentence or a clause, not part of a path at the end of a word.
bool TrailingPunctuation(QChar c) {
  return c == QLatin1Char('.') || c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char(':') ||
         c == QLatin1Char(')') || c == QLatin1Char('!') || c == QLatin1Char('?');
}

}  // namespace

QString Shorten(const QString& path, int limit) {
  if (path.size() <= limit) return path;
  const QStringList parts = path.split(QLatin1Char('/'));
  // The first element with a name ("/home" of "/home/..."), and the last one.
  int first = 0;
  while (first < parts.size() && parts.at(first).isEmpty()) ++first;
  int last = static_cast<int>(parts.size()) - 1;
  while (last > first && parts.at(last).isEmpty()) --last;
  if (first >= last) return CutMiddle(path, limit);

  const QString head = QStringLiteral("/").repeated(first) + parts.at(first);
  const QString joint = QStringLiteral("/") + kEllipsis + QStringLiteral("/");
  QString tail = parts.mid(last).join(QLatin1Char('/'));
  for (int i = last - 1; i > first; --i) {
    const QString longer = parts.at(i) + QLatin1Char('/') + tail;
    if (head.size() + joint.size() + longer.size() > limit) break;
    tail = longer;
  }
  const int room = limit - static_cast<int>(head.size() + joint.size());
  if (room >= 8) return head + joint + CutMiddle(tail, room);
  return CutMiddle(path, limit);
}

QString ShortenWithin(const QString& text, int limit) {
  QString out;
  out.reserve(text.size());
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n) {
    const QChar c = text.at(i);
    // A quoted path: '/...' or [/...].
    if ((c == QLatin1Char('\'') || c == QLatin1Char('[')) && i + 1 < n && text.at(i + 1) == QLatin1Char('/')) {
      const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : QLatin1Char('\'');
      const qsizetype end = text.indexOf(close, i + 1);
      if (end > i) {
        out += c + Shorten(text.mid(i + 1, end - i - 1), limit) + close;
        i = end + 1;
        continue;
      }
    }
    // Any other word that holds a "/".
    if (!EndsWord(c) && (i == 0 || EndsWord(text.at(i - 1)))) {
      qsizetype end = i;
      while (end < n && !EndsWord(text.at(end))) ++end;
      qsizetype wordEnd = end;
      while (wordEnd > i && TrailingPunctuation(text.at(wordEnd - 1))) --wordEnd;
      const QString word = text.mid(i, wordEnd - i);
      if (word.contains(QLatin1Char('/')) && !word.contains(QStringLiteral("://"))) {
        out += Shorten(word, limit) + text.mid(wordEnd, end - wordEnd);
        i = end;
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace orv::launcher::viewmodels::PathText
