// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opens a web address with the desktop's default handler. The address is handed over as a URL,
// never through a shell or a command line.
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace ModOpenFile {

// Show command asking that the opened window be shown without being activated.
inline constexpr int SW_SHOWNOACTIVATE = 4;

using UrlOpener = std::function<bool(const QUrl&)>;

// Replaces the opener (QDesktopServices::openUrl by default) and returns the previous one;
// an empty opener restores the default. Tests install a recorder here.
UrlOpener setUrlOpener(UrlOpener opener);

// The web address that a text names, as the user would type it ("www.example.com" becomes
// http://www.example.com). Only http and https with a host are accepted: a label must never
// start a local program or open a local file.
std::optional<QUrl> WebUrl(const QString& file);

// Opens file when it names a web address. The directory and the show command have no
// counterpart in the desktop's URL handler and are not used; failures are not reported.
void ShellOpen(const QString& file, const QString& directory, int showCommand);

} // namespace ModOpenFile
