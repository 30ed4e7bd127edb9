#pragma once

// A file whose reading is held open until the test lets it end: a named pipe
// in a temporary folder that serves the given bytes on `release()`. A reader
// on a worker stays blocked in its open until then, so a test can see what a
// page shows while it waits, however fast the worker would otherwise be.
//
//   velk::testing::HeldFile file(bytes);
//   QVERIFY(file.ready());
//   Page page(file.path());          // starts reading, blocks on the pipe
//   QCOMPARE(page.state(), loading);
//   file.release();                  // the reader gets the bytes and the end
//
// The destructor releases too, so a failed check never leaves a worker blocked.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velk::testing {

class HeldFile {
public:
    explicit HeldFile(QByteArray bytes, const QString& name = QStringLiteral("held.json"))
        : _bytes(std::move(bytes)), _path(_folder.filePath(name))
    {
        _ready = _folder.isValid() && ::mkfifo(QFile::encodeName(_path).constData(), 0600) == 0;
    }
    ~HeldFile() { release(); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool ready() const { return _ready; }
    QString path() const { return _path; }

    // Waits up to five seconds for the reader to open the pipe, then hands
    // over the bytes and ends the file; a second call does nothing. Without a
    // reader it gives up rather than block the test.
    void release()
    {
        if (!_ready || _released) {
            return;
        }
        _released = true;
        const QByteArray name = QFile::encodeName(_path);
        QDeadlineTimer deadline(5000);
        int fd = -1;
        while ((fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO && !deadline.hasExpired()) {
            QThread::msleep(2);
        }
        if (fd < 0) {
            return;
        }
        // The pipe holds far more than a test's file, so the write never waits.
        const ssize_t written = ::write(fd, _bytes.constData(), size_t(_bytes.size()));
        Q_UNUSED(written);
        ::close(fd);
    }

private:
    QTemporaryDir _folder;
    QByteArray _bytes;
    QString _path;
    bool _ready = false;
    bool _released = false;
};

} // namespace velk::testing
