/*
 * Chooses the transport for a port name: the in-process line when one is plugged, otherwise
 * serial.
 */
#include "Transport.h"

#include "PipeTransport.h"
#include "SerialTransport.h"

std::unique_ptr<ITransport> MakeTransport(const QString& name)
{
    // A plugged in-process line of this name wins over any serial port that has the same name.
    if (TPipePort::find(name))
        return std::make_unique<TPipeTransport>();
    return std::make_unique<TSerialTransport>();
}
