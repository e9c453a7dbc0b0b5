// The pseudo-terminal line of the stand-in (Unix only; on other systems start() reports that
// there is none, and the in-process line is the one to use).
#include "QelSim.h"

#include <QSocketNotifier>
#include <QtDebug>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

bool makeRaw(int fd)
{
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return false;
    ::cfmakeraw(&t);
    ::cfsetspeed(&t, B115200);
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

} // namespace

bool TQelSim::startPty()
{
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        fError = QStringLiteral("openpty: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    char name[256] = {};
    if (!makeRaw(slave) || !makeRaw(master) || ::ptsname_r(master, name, sizeof name) != 0 ||
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) != 0) {
        fError = QStringLiteral("pty setup: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(master);
        ::close(slave);
        return false;
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);

    // The slave end stays open with us: without it, reads of the master fail with EIO
    // whenever the host has its port closed.
    fMaster = master;
    fSlave = slave;
    fSlavePath = QString::fromLocal8Bit(name);
    fError.clear();
    fIn.clear();
    fOut.clear();
    fWriteBuf.clear();
    fLineFreeNs = 0;

    fReadNotifier = new QSocketNotifier(fMaster, QSocketNotifier::Read, this);
    connect(fReadNotifier, &QSocketNotifier::activated, this, &TQelSim::onReadable);
    fWriteNotifier = new QSocketNotifier(fMaster, QSocketNotifier::Write, this);
    fWriteNotifier->setEnabled(false);
    connect(fWriteNotifier, &QSocketNotifier::activated, this, &TQelSim::onWritable);
    return true;
}

void TQelSim::closePtyEnds()
{
    // Called from slots of the notifiers too, so they are only disabled here and deleted
    // once control is back in the event loop.
    for (QSocketNotifier* n : {fReadNotifier, fWriteNotifier}) {
        if (n) {
            n->setEnabled(false);
            n->deleteLater();
        }
    }
    fReadNotifier = fWriteNotifier = nullptr;
    if (fMaster >= 0)
        ::close(fMaster);
    if (fSlave >= 0)
        ::close(fSlave);
    fMaster = fSlave = -1;
}

void TQelSim::onReadable()
{
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fMaster, buf, sizeof buf);
        if (n > 0) {
            fIn.append(buf, qsizetype(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            qWarning("qel-sim: read: %s", std::strerror(errno));
        break;
    }
    parseInput(nowNs(), false);
}

void TQelSim::onWritable()
{
    flushWrite();
}

void TQelSim::writePty()
{
    while (!fWriteBuf.isEmpty()) {
        const ssize_t n = ::write(fMaster, fWriteBuf.constData(), size_t(fWriteBuf.size()));
        if (n > 0) {
            fBytesWritten += n;
            fWriteBuf.remove(0, qsizetype(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The host is not reading fast enough: go on when the pty takes more.
            fWriteNotifier->setEnabled(true);
            return;
        }
        qWarning("qel-sim: write: %s", n < 0 ? std::strerror(errno) : "nothing written");
        fWriteBuf.clear();
        break;
    }
    if (fWriteNotifier)
        fWriteNotifier->setEnabled(false);
}
