#include "notifier.h"

#include "errortext.h"

#include <QApplication>
#include <QMessageBox>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace korvale {

namespace {

QMessageBox *makeBox(bool isError, const QString &text)
{
    auto *box = new QMessageBox(isError ? QMessageBox::Critical : QMessageBox::NoIcon,
                                QString::fromUtf16(ApplicationTitle),
                                isError ? withFullStop(text) : text, QMessageBox::Ok,
                                QApplication::activeWindow());
    box->setTextFormat(Qt::PlainText);
    return box;
}

} // namespace

MessageBoxReporter::MessageBoxReporter(QObject *parent)
    : QObject(parent)
{
}

MessageBoxReporter::~MessageBoxReporter()
{
    delete m_box.data();
}

void MessageBoxReporter::error(const QString &text)
{
    enqueue({true, text});
}

void MessageBoxReporter::message(const QString &text)
{
    enqueue({false, text});
}

void MessageBoxReporter::reportToStandardError()
{
    m_toStandardError = true;
    if (m_box) {
        print(m_shown);
        m_box->disconnect(this);
        m_box->close();
        m_box.clear();
    }
    for (const Report &report : m_waiting)
        print(report);
    m_waiting.clear();
}

void MessageBoxReporter::print(const Report &report)
{
    const QString line = QStringLiteral("korvale: ") + (report.isError ? withFullStop(report.text) : report.text)
            + QLatin1Char('\n');
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

void MessageBoxReporter::errorNow(const QString &text)
{
    if (m_toStandardError) {
        print({true, text});
        return;
    }
    std::unique_ptr<QMessageBox> box(makeBox(true, text));
    box->exec();
}

void MessageBoxReporter::warningNow(const QString &caption, const QString &text)
{
    if (m_toStandardError) {
        print({true, caption + QStringLiteral(": ") + text});
        return;
    }
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void MessageBoxReporter::enqueue(Report report)
{
    if (m_toStandardError) {
        print(report);
        return;
    }
    if (m_box && m_shown == report)
        return;
    if (std::find(m_waiting.begin(), m_waiting.end(), report) != m_waiting.end())
        return;
    if (m_waiting.size() >= MaxWaiting)
        return;
    m_waiting.push_back(std::move(report));
    if (!m_box)
        showNext();
}

void MessageBoxReporter::showNext()
{
    if (m_box || m_waiting.empty())
        return;
    m_shown = std::move(m_waiting.front());
    m_waiting.pop_front();
    m_box = makeBox(m_shown.isError, m_shown.text);
    m_box->setAttribute(Qt::WA_DeleteOnClose);
    m_box->setWindowModality(Qt::ApplicationModal);
    // The box is modal to the user but not to the program: packets, clocks
    // and connection attempts go on while it is open.
    connect(m_box, &QDialog::finished, this, [this] {
        m_box.clear();
        // Leave the closing box's event first.
        QMetaObject::invokeMethod(this, &MessageBoxReporter::showNext, Qt::QueuedConnection);
    });
    m_box->show(); // open() would make it modal to its parent only
}

} // namespace korvale
