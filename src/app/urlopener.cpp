/*
 * Wraps QDesktopServices::openUrl as a TUrlOpener and passes its success flag through.
 */
#include "urlopener.h"

#include <QDesktopServices>

TUrlOpener DesktopUrlOpener()
{
    return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}
