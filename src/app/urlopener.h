#pragma once

#include <QUrl>
#include <functional>

/// Hands an address to the desktop: a file to its default application, a web page to the
/// browser. The windows call it instead of the desktop services directly, so tests can record
/// what would have been opened.
using TUrlOpener = std::function<bool(const QUrl&)>;

/// The desktop's own opener (QDesktopServices::openUrl).
TUrlOpener DesktopUrlOpener();
