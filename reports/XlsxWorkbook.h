// A workbook written under a temporary name beside its target and put in the target's place
// only when whole: a failed or cancelled export leaves nothing behind.
#pragma once

#include <QByteArray>
#include <QString>
#include <utility>

struct lxw_workbook;

class TXlsxWorkbook
{
public:
    explicit TXlsxWorkbook(QString path) : fPath(std::move(path)) {}
    // Removes the part written unless it was placed.
    ~TXlsxWorkbook();
    TXlsxWorkbook(const TXlsxWorkbook&) = delete;
    TXlsxWorkbook& operator=(const TXlsxWorkbook&) = delete;

    // Starts the workbook under its temporary name, in constant-memory mode; null with
    // `error`. libxlsxwriter prints numbers through the C library's locale: the caller keeps
    // a qelfmt::TCNumericScope while it writes.
    lxw_workbook* start(QString& error);
    // After workbook_close: the whole workbook takes the target's place with a new file's
    // permissions; false with `error`.
    bool place(QString& error);

private:
    QString fPath;
    QString fPart;
    QByteArray fTmpDir;
    bool fPlaced = false;
};
