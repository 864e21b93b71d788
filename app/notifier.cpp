#include "notifier.h"

#include "errortext.h"

#include <QApplication>
#include <QMessageBox>
#include <algorithm>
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

void MessageBoxReporter::errorNow(const QString &text)
{
    std::unique_ptr<QMessageBox> box(makeBox(true, text));
    box->exec();
}

void MessageBoxReporter::warningNow(const QString &caption, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void MessageBoxReporter::enqueue(Report report)
{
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
