#include "fileopener.h"

#include "enginecapture.h"
#include "reporter.h"
#include "version.h"
#include "viewgate.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QProgressDialog>
#include <QWidget>

namespace korvale {

namespace {

// The first few problems name the file and the line or byte; the rest are counted.
constexpr qsizetype ProblemsShown = 10;

} // namespace

FileOpener::FileOpener(QWidget &window, ViewGate &views, Reporter &reporter)
    : QObject(&window)
    , m_window(window)
    , m_views(views)
    , m_reporter(reporter)
{
    connect(&m_loader, &FileLoader::packetsLoaded, this,
            [this](const std::vector<Packet> &packets) { m_views.fileInput().take(packets); });
    connect(&m_loader, &FileLoader::problem, this, [this](const QString &message) {
        if (m_problems.size() < ProblemsShown)
            m_problems << message;
    });
    connect(&m_loader, &FileLoader::finished, this, &FileOpener::showLoaded);
}

void FileOpener::ask(const QString &folder)
{
    const QString path = QFileDialog::getOpenFileName(&m_window, QStringLiteral("Open log or capture"), folder,
                                                      QStringLiteral("Logs and captures (*.log *.pcap *.pcapng *.cap);;All files (*)"));
    if (!path.isEmpty())
        open(path);
}

bool FileOpener::open(const QString &path)
{
    QString error;
    if (!m_loader.open(path, &error)) {
        m_reporter.error(error);
        return false;
    }
    m_shownFile = QFileInfo(path).fileName();
    m_shownEngine = capture::engineOfCapture(path);
    // Live packets are logged and counted but not shown until the views
    // return to them.
    m_views.show(ViewGate::Source::File);
    m_problems.clear();
    emit fileShown();
    m_window.setWindowTitle(QStringLiteral("%1 - opening %2").arg(version::MainWindowTitle, m_shownFile));

    auto *progress = new QProgressDialog(QStringLiteral("Reading %1...").arg(m_shownFile), QStringLiteral("Cancel"), 0, 1000, &m_window);
    progress->setAttribute(Qt::WA_DeleteOnClose);
    progress->setMinimumDuration(500);
    connect(progress, &QProgressDialog::canceled, &m_loader, &FileLoader::cancel);
    connect(&m_loader, &FileLoader::progress, progress, [progress](qint64 done, qint64 total) {
        progress->setValue(total > 0 ? int(1000 * done / total) : 0);
    });
    connect(&m_loader, &FileLoader::finished, progress, &QWidget::close);
    return true;
}

void FileOpener::showLoaded(qint64 frames, qint64 problems, bool cancelled)
{
    if (m_shownFile.isEmpty())
        return;
    QString title = QStringLiteral("%1 - Showing %2: %3 frames").arg(version::MainWindowTitle, m_shownFile, QLocale(QLocale::English).toString(frames));
    if (cancelled)
        title += QStringLiteral(" (stopped)");
    m_window.setWindowTitle(title);
    if (problems > 0)
        m_reporter.message(m_problems.join(QLatin1Char('\n'))
                           + (problems > m_problems.size() ? QStringLiteral("\n... %1 problems in all").arg(problems) : QString()));
}

void FileOpener::returnToLive()
{
    if (m_shownFile.isEmpty())
        return;
    m_loader.cancel();
    m_shownFile.clear();
    m_shownEngine.clear();
    m_views.show(ViewGate::Source::Live);
    m_window.setWindowTitle(version::MainWindowTitle);
    emit liveShown();
}

} // namespace korvale
