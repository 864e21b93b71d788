// File > Open log or capture: the file's frames in the views instead of
// live traffic, read in steps so the window stays alive; never written to
// this run's log or capture, never counted. The window's title says what
// is shown; "Clear monitor" returns to live traffic.
#pragma once

#include "fileloader.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

namespace korvale {

class Reporter;
class ViewGate;

class FileOpener : public QObject
{
    Q_OBJECT

public:
    FileOpener(QWidget &window, ViewGate &views, Reporter &reporter);

    // Asks for a file, starting in folder.
    void ask(const QString &folder);
    // Shows path's frames; false with a report when it cannot be read.
    bool open(const QString &path);
    // Back to live traffic, when a file is shown.
    void returnToLive();
    bool showsFile() const { return !m_shownFile.isEmpty(); }
    // The engine whose capture is shown, when its name tells it
    // (capture::engineOfCapture); empty otherwise.
    const QString &shownEngine() const { return m_shownEngine; }

    const FileLoader &loader() const { return m_loader; }

signals:
    // The views are about to show the file's packets, or live ones again:
    // whatever they hold belongs to the other.
    void fileShown();
    void liveShown();

private:
    void showLoaded(qint64 frames, qint64 problems, bool cancelled);

    QWidget &m_window;
    ViewGate &m_views;
    Reporter &m_reporter;
    FileLoader m_loader;
    QString m_shownFile; // the file's name; empty for live traffic
    QString m_shownEngine;
    QStringList m_problems;
};

} // namespace korvale
