// Opens the project's web address. Windows take an opener so tests can see
// what would be opened without starting a browser.
#pragma once

#include <QDesktopServices>
#include <QUrl>
#include <functional>

namespace korvale {

// The project's web address, shown by the logo and the about box.
inline constexpr char16_t WebAddress[] = u"https://korvale.example/";

// Hands a URL to the system's handler. A failure is not reported: an
// operator without a browser loses nothing but the page.
using UrlOpener = std::function<void(const QUrl &)>;

inline UrlOpener systemUrlOpener()
{
    return [](const QUrl &url) { QDesktopServices::openUrl(url); };
}

} // namespace korvale
