/*
 * Gives in-process serial lines by name through one shared table. A TPipePort enters the table as
 * it is built. A TPipeTransport finds it by name and claims it by setting the port's fHost, so
 * only one host holds a port at a time. Bytes either end sends land in the other end's TPipeInbox,
 * which posts a single queued announcement however many writes came first. Unplugging removes the
 * table entry and tells the host end from the event loop, after any announcements already posted.
 */
#include "PipeTransport.h"

#include <QHash>

namespace {

// A function-local static, so every port in the program shares one table, keyed by port name.
QHash<QString, TPipePort*>& plugged()
{
    static QHash<QString, TPipePort*> ports;
    return ports;
}

} // namespace

void TPipeInbox::put(QObject* owner, const QByteArray& bytes, std::function<void()> announce)
{
    // Bytes always pile up here. Only the first put since the last announcement posts a call. For
    // example, three writes before the loop runs give one announcement, and take() returns all
    // three joined.
    fBytes.append(bytes);
    if (fPending)
        return;
    fPending = true;
    QMetaObject::invokeMethod(
        owner,
        [this, announce = std::move(announce)] {
            // The flag is cleared before announcing, so a put made from inside the announcement
            // posts again. The empty check skips the announcement when clear() or take() already
            // drained the bytes.
            fPending = false;
            if (!fBytes.isEmpty())
                announce();
        },
        Qt::QueuedConnection);
}

QByteArray TPipeInbox::take()
{
    QByteArray out;
    out.swap(fBytes);
    return out;
}

TPipePort::TPipePort(const QString& stem, QObject* parent) : QObject(parent)
{
    // The counter never repeats within a run, and the loop still skips any name already in the
    // table.
    static int serial = 0;
    do
        fName = QStringLiteral("pipe:%1-%2").arg(stem).arg(++serial);
    while (plugged().contains(fName));
    plugged().insert(fName, this);
}

TPipePort::~TPipePort()
{
    unplug();
}

void TPipePort::unplug()
{
    // The entry is removed only while it still maps to this object.
    if (plugged().value(fName) == this)
        plugged().remove(fName);
    if (fHost)
        fHost->portGone();
    fHost = nullptr;
    // Host bytes that were never read are dropped along with the port.
    fIn.clear();
}

TPipePort* TPipePort::find(const QString& name)
{
    return plugged().value(name, nullptr);
}

void TPipePort::send(const QByteArray& bytes)
{
    // After unplug() fHost is null: nothing reaches the host any more.
    if (fHost && !bytes.isEmpty())
        fHost->fromDevice(bytes);
}

QByteArray TPipePort::readAll()
{
    return fIn.take();
}

void TPipePort::fromHost(const QByteArray& bytes)
{
    fIn.put(this, bytes, [this] { emit readyRead(); });
}

TPipeTransport::TPipeTransport(QObject* parent) : ITransport(parent) {}

TPipeTransport::~TPipeTransport()
{
    close();
}

bool TPipeTransport::open(const QString& name)
{
    close();
    TPipePort* port = TPipePort::find(name);
    if (!port) {
        fError = QStringLiteral("No such port: ") + name;
        return false;
    }
    // A port is held by at most one host: a second open fails until the first host closes.
    if (port->fHost) {
        fError = QStringLiteral("The port is held by another user: ") + name;
        return false;
    }
    port->fHost = this;
    fPort = port;
    fOpen = true;
    fIn.clear();
    fError.clear();
    return true;
}

void TPipeTransport::close()
{
    // The claim is released only if this transport still holds it.
    if (fPort && fPort->fHost == this)
        fPort->fHost = nullptr;
    fPort = nullptr;
    fOpen = false;
}

void TPipeTransport::write(const QByteArray& bytes)
{
    if (fOpen && fPort && !bytes.isEmpty())
        fPort->fromHost(bytes);
}

QByteArray TPipeTransport::readAll()
{
    return fIn.take();
}

void TPipeTransport::fromDevice(const QByteArray& bytes)
{
    // An announcement that runs after close() emits nothing.
    fIn.put(this, bytes, [this] {
        if (fOpen)
            emit bytesArrived();
    });
}

void TPipeTransport::portGone()
{
    // A serial port learns of a vanished device from its driver, after the fact: the
    // host end is told from the event loop too.
    fPort = nullptr;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A close() made before this runs means no gone signal is emitted.
            if (!fOpen)
                return;
            fOpen = false;
            fError = QStringLiteral("The device went away");
            emit gone();
        },
        Qt::QueuedConnection);
}
