// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/modopenfile.h"

#include <QDesktopServices>

namespace ModOpenFile {

namespace {
// Built on first use, so it is ready even during another file's static initialisation. While it is
// empty, ShellOpen goes to the desktop.
UrlOpener& currentOpener() {
    static UrlOpener opener;
    return opener;
}
} // namespace

UrlOpener setUrlOpener(UrlOpener opener) {
    // The move leaves the stored function unspecified, so the next assignment is required.
    UrlOpener previous = std::move(currentOpener());
    currentOpener() = std::move(opener);
    return previous;
}

std::optional<QUrl> WebUrl(const QString& file) {
    if (file.trimmed().isEmpty())
        return std::nullopt;
    const QUrl url = QUrl::fromUserInput(file);
    // A path such as /etc/hosts becomes a file URL without a host and stops here.
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    // fromUserInput can also yield other schemes: "ftp.example.com" becomes an ftp URL.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url;
}

void ShellOpen(const QString& file, const QString& directory, int showCommand) {
    Q_UNUSED(directory);
    Q_UNUSED(showCommand);
    const auto url = WebUrl(file);
    if (!url)
        return;
    if (currentOpener())
        currentOpener()(*url);
    else
        QDesktopServices::openUrl(*url);
}

} // namespace ModOpenFile
