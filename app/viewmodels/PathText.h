#pragma once
// Paths inside the texts the player reads (status lines, the settings message). A long path is cut in
// its middle, keeping where it starts and the file or folder it names, so that the reason that
// follows it in a message still fits on the screen.
#include <QString>

namespace orv::launcher::viewmodels::PathText {

// The longest path, in characters, that is shown as it is.
inline constexpr int Limit = 40;

// `path` itself when it has at most `limit` characters; else its first element, "…" and as many of its
// last elements as fit ("/home/…/Orvandel/OrvandelLauncher"), a last element too long by itself being
// cut in its middle as well.
QString Shorten(const QString& path, int limit = Limit);

// `text` with every path in it shortened: a quoted one ('…' or […], as the error messages quote them,
// spaces and all) and any other word that holds a "/" (web addresses excepted).
QString ShortenWithin(const QString& text, int limit = Limit);

}  // namespace orv::launcher::viewmodels::PathText
