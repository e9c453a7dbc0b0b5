// The test protocol: what a laboratory issues to its customer for a set of results, with
// each object judged against its requirement. It states the report's items as a testing
// laboratory's accreditation asks (title, laboratory, site, a number and "page N of M" on
// every page, customer, method, items, dates, sampling, results with units, deviations,
// who authorises it, external providers, the limits of its validity) and ends with a
// mark after its last line. Laid out as flowing text: nothing is clipped, a table row too
// tall for the rest of a page goes on to the next, the table heads repeat.
#pragma once

#include "Letterhead.h"
#include "data/ProtocolForm.h"
#include "data/QelTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QPagedPaintDevice;

struct TProtocolInput
{
    TProtocolForm form;
    QList<TCalcQEL> results; // each with its instrument
    TLetterhead letterhead;
    TLang lang = ruRU;
};

// The protocol's body as rich text, without the page heads.
QString ProtocolHtml(const TProtocolInput& in);
// The text of page `page`'s head (from 0) of `pages`: the number and "page N of M".
QString ProtocolPageHead(const TProtocolInput& in, int page, int pages);
// Lays the protocol out on the device's pages (a printer or a PDF writer, its page size and
// resolution set) and paints every one; the number of pages, 0 when painting failed.
int PaintProtocol(QPagedPaintDevice& device, const TProtocolInput& in);
// The protocol as a PDF on A4; empty, with `error`, when it could not be made.
QByteArray ProtocolPdf(const TProtocolInput& in, QString& error);
