#pragma once

#include <QString>
#include <optional>

// The one rule every file or folder name made from user text or metadata passes.
// Absent when nothing usable is left.
std::optional<QString> sanitizedPathComponent(const QString& text);

// True for the white space that names are trimmed of (categories Z*, U+000A..U+000D, U+0085).
bool isTrimmableWhitespace(char32_t scalar);

// Trims white space and line breaks (Unicode) from both ends.
QString trimmedWhitespace(const QString& text);
