// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/monitorpane.h"

#include "ui/safefile.h"

#include "ui/messagebox.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace vt36 {

namespace {

MonitorPane::SaveFileChooser& chooserSlot() {
    static MonitorPane::SaveFileChooser chooser;
    return chooser;
}

} // namespace

MonitorPane::SaveFileChooser MonitorPane::setSaveFileChooser(SaveFileChooser chooser) {
    SaveFileChooser previous = std::move(chooserSlot());
    chooserSlot() = std::move(chooser);
    return previous;
}

MonitorPane::MonitorPane(QWidget* parent) : QPlainTextEdit(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The pane only grows; an undo record per appended line would grow with it.
    setUndoRedoEnabled(false);
    // Tab moves on to the next control: a log has no use for tab characters.
    setTabChangesFocus(true);
}

void MonitorPane::setTimestamps(bool on) {
    m_timestamps = on;
}

void MonitorPane::setScrollingPaused(bool paused) {
    m_paused = paused;
    if (!paused)
        moveCursor(QTextCursor::End);
}

void MonitorPane::appendLine(const QString& text) {
    QScrollBar* bar = verticalScrollBar();
    const int kept = bar->value();
    QString line = text;
    if (m_timestamps)
        line.prepend(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz ")));
    // Append at the end only: the cost of a line does not depend on how long the pane is.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(line + QStringLiteral("\r\n"));
    trim();
    if (m_paused)
        bar->setValue(kept);
    else
        moveCursor(QTextCursor::End);
}

QString MonitorPane::dropMarker() const {
    return tr("[已删去较早的 %1 行]").arg(m_dropped);
}

void MonitorPane::trim() {
    QTextDocument* doc = document();
    // The last block is the empty one after the last line end; a marker line, once there, is first.
    const int lines = doc->blockCount() - 1 - (m_dropped > 0 ? 1 : 0);
    int drop = lines > kMaxLines + kTrimStep ? lines - kMaxLines : 0;
    const int chars = doc->characterCount();
    if (drop == 0 && chars > kMaxChars + kMaxChars / 8) {
        // Long lines: drop from the top until the text is back under its bound.
        int excess = chars - kMaxChars;
        QTextBlock block = doc->firstBlock();
        if (m_dropped > 0)
            block = block.next();
        while (excess > 0 && block.isValid() && drop < lines) {
            excess -= block.length();
            ++drop;
            block = block.next();
        }
    }
    if (drop <= 0)
        return;
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::Start);
    if (m_dropped > 0)
        cursor.movePosition(QTextCursor::NextBlock); // keep the marker, rewritten below
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, drop);
    cursor.removeSelectedText();
    const bool hadMarker = m_dropped > 0;
    m_dropped += drop;
    QTextCursor head(doc);
    head.movePosition(QTextCursor::Start);
    if (hadMarker) {
        head.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        head.insertText(dropMarker());
    } else {
        head.insertText(dropMarker() + QLatin1Char('\n'));
    }
    cursor.endEditBlock();
}

void MonitorPane::setAllText(const QString& text) {
    m_dropped = 0;
    setPlainText(text);
    moveCursor(QTextCursor::End);
}

QString MonitorPane::allText() const {
    // Line breaks are blocks in the document, written out as the pane writes its own.
    QString plain = toPlainText();
    plain.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return plain;
}

QString MonitorPane::suggestedFileName() {
    return QStringLiteral("vt36-monitor-%1.txt")
        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss")));
}

bool MonitorPane::saveTo(const QString& path, QString* why) const {
    // Refuses a FIFO or a device, never blocks, and keeps the old file on failure.
    return ui::writeFileSafely(path, allText().toUtf8(), why);
}

void MonitorPane::saveAs() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString suggested = QDir(folder).filePath(suggestedFileName());
    const SaveFileChooser chooser = chooserSlot();
    const QString path =
        chooser ? chooser(this, suggested)
                : QFileDialog::getSaveFileName(this, tr("保存通讯记录"), suggested, tr("文本文件 (*.txt)"));
    if (path.isEmpty())
        return;
    QString why;
    if (!saveTo(path, &why))
        showMessageBox(tr("无法保存通讯记录到 %1:\n%2").arg(path, why), MessageIcon::Warning);
}

QMenu* MonitorPane::createMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("txtMonitor_menu"));
    QAction* copyAction = menu->addAction(tr("复制"));
    copyAction->setObjectName(QStringLiteral("txtMonitor_copy"));
    connect(copyAction, &QAction::triggered, this, [this] {
        // The selection, or everything when nothing is selected.
        if (textCursor().hasSelection())
            copy();
        else
            QGuiApplication::clipboard()->setText(allText());
    });
    QAction* selectAllAction = menu->addAction(tr("全选"));
    selectAllAction->setObjectName(QStringLiteral("txtMonitor_selectAll"));
    connect(selectAllAction, &QAction::triggered, this, &QPlainTextEdit::selectAll);
    QAction* save = menu->addAction(tr("另存为文本..."));
    save->setObjectName(QStringLiteral("txtMonitor_save"));
    connect(save, &QAction::triggered, this, &MonitorPane::saveAs);
    QAction* clear = menu->addAction(tr("清除"));
    clear->setObjectName(QStringLiteral("txtMonitor_clear"));
    connect(clear, &QAction::triggered, this, [this] { setAllText(QStringLiteral(" ")); });
    menu->addSeparator();
    QAction* pause = menu->addAction(tr("暂停滚动"));
    pause->setObjectName(QStringLiteral("txtMonitor_pause"));
    pause->setCheckable(true);
    pause->setChecked(m_paused);
    connect(pause, &QAction::toggled, this, &MonitorPane::setScrollingPaused);
    QAction* time = menu->addAction(tr("显示时间"));
    time->setObjectName(QStringLiteral("txtMonitor_time"));
    time->setCheckable(true);
    time->setChecked(m_timestamps);
    connect(time, &QAction::toggled, this, [this](bool on) {
        setTimestamps(on);
        emit timestampsToggled(on);
    });
    return menu;
}

void MonitorPane::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace vt36
