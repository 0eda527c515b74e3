// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The monitor pane: a plain-text log that appends at its end, keeps a bounded number of lines
// (the oldest go, and its first line says how many), can put the time before each entry, and
// offers copy, save as text, clear, pause scrolling and the time switch in its context menu.
#include <QPlainTextEdit>
#include <QString>

#include <functional>

class QMenu;

namespace vt36 {

class MonitorPane : public QPlainTextEdit {
    Q_OBJECT
public:
    // Lines kept: about 2,500 request/reply pairs, hours of work at a button a second, and a
    // fixed ceiling on memory however long the window stays open.
    static constexpr int kMaxLines = 10000;
    // Dropped in steps of this many, so trimming costs nothing per line.
    static constexpr int kTrimStep = 500;
    // And at most this many characters (4 MiB of text): 10,000 lines of a 20 KiB frame's hex
    // would otherwise be more than a gigabyte.
    static constexpr int kMaxChars = 2'000'000;

    // Chooses the file to save to; empty means cancelled. Replaceable for tests.
    using SaveFileChooser = std::function<QString(QWidget* parent, const QString& suggested)>;
    static SaveFileChooser setSaveFileChooser(SaveFileChooser chooser);

    explicit MonitorPane(QWidget* parent = nullptr);

    // Appends text and a line end at the end ("\r\n" inside the text breaks lines), with the time
    // first when timestamps are on; scrolls to the end unless scrolling is paused.
    void appendLine(const QString& text);
    // Replaces everything (the pane's start text, "CLR"); the count of dropped lines starts again.
    void setAllText(const QString& text);
    // The pane's text with its own line ends ("\r\n").
    QString allText() const;

    bool timestamps() const { return m_timestamps; }
    void setTimestamps(bool on);
    bool scrollingPaused() const { return m_paused; }
    void setScrollingPaused(bool paused);
    // Lines dropped from the top since the last clear.
    long long droppedLines() const { return m_dropped; }

    // The file name offered when saving: vt36-monitor-YYYY-MM-DD-hhmmss.txt.
    static QString suggestedFileName();
    // Writes the pane's text, UTF-8 with "\r\n" line ends, to path; false with the reason.
    bool saveTo(const QString& path, QString* why = nullptr) const;
    // Asks for a file and saves; a failure is told in a message box.
    void saveAs();
    // The context menu with every action, for the right click and for tests.
    QMenu* createMenu(QWidget* parent);

signals:
    // The time switch changed by the user (the window stores it).
    void timestampsToggled(bool on);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void trim();
    QString dropMarker() const;

    bool m_timestamps = false;
    bool m_paused = false;
    long long m_dropped = 0;
};

} // namespace vt36
