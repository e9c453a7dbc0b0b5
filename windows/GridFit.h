// Column widths of the results table: each column as wide as its widest text, the spare
// width of the view given to one column so that the table fills it.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class QFontMetrics;
class QHeaderView;
class QTableView;
class TStringGrid;

// Widths for every column of the grid, caption row included: widest text + 15 pixels, and
// no less than the column's width in `least`. When clientWidth leaves room, the `stretch`
// columns share it evenly (the first ones take the odd pixels); with no stretch columns
// given, column 3 (more than 4 columns) or column 1 takes it. An empty list for fewer than 3
// columns: those grids keep their widths. textWidth is asked once per distinct text, as a
// full archive repeats most of its texts.
QList<int> FitColumnWidths(const TStringGrid& grid,
                           const std::function<int(const QString&)>& textWidth, int clientWidth,
                           const QList<int>& stretch = {}, const QList<int>& least = {});

// The width a header section needs for its caption in bold (as a selected column's is drawn)
// with a sort indicator beside it, in the header's style: the arrow takes room from the
// caption, however wide the cells below are.
int HeaderCaptionWidth(const QHeaderView* header, int section);
// Least widths for the columns of a header: HeaderCaptionWidth for the one section that
// shows the sort indicator, 0 for the others.
QList<int> SortIndicatorRoom(const QHeaderView* header);
// Widens each section narrower than its caption needs, now and whenever the captions of the
// header's model change or the model is reset; wider sections keep their widths.
void KeepCaptionsWhole(QHeaderView* header);

// The most a column of comments takes unless the user widens it: room for about 24
// characters, so that the table's own columns stay in view; a longer cell ends in "…".
int CommentColumnMost(const QFontMetrics& metrics);

// The width the columns of `widths` need side by side, before any spare width is given.
int NaturalWidth(const QList<int>& widths);

// Applies FitColumnWidths to the view with its font, the width of its viewport and room
// for the sort indicator.
void FitGridColumns(QTableView* view, TStringGrid& grid, const QList<int>& stretch = {});

// The same fit in slices of rows between events, so that measuring a full archive never
// holds the window up; a table of one slice is fitted at once. A moved sort indicator fits
// the columns again from the texts already measured.
class TColumnFitter : public QObject
{
    Q_OBJECT
public:
    static constexpr int kRowsPerSlice = 4000;
    TColumnFitter(QTableView* view, TStringGrid& grid, QObject* parent = nullptr);
    ~TColumnFitter() override;
    // Starts a fit from the first row; a fit under way starts again.
    void start();
    bool busy() const { return fTimer.isActive(); }
    // The columns that share the spare width (see FitColumnWidths).
    void setStretchColumns(const QList<int>& columns) { fStretch = columns; }
    // A column the view shows after the grid's (the comments): it is given this width, and
    // the spare width is what it leaves. 0: none.
    void setTrailingWidth(int width);
    int trailingWidth() const { return fTrailing; }
    // The width the columns of the last finished fit need, spare width left out; 0 before.
    int naturalWidth() const { return fNatural; }
    // The widths of the last finished fit spread again over the viewport as it is now,
    // without measuring the texts again.
    void spread();

signals:
    // A fit measured every row; the widths are applied once the receivers have returned,
    // so that a receiver may still change the viewport's width.
    void measured(int naturalWidth);

private:
    void step();
    // Widths from the texts measured last and the header as it is now.
    void finish();

    QTableView* fView;
    TStringGrid& fGrid;
    QTimer fTimer;
    int fRow = 0;
    QList<int> fWidest;
    QList<int> fLastWidest; // the texts of the last finished fit
    QList<int> fLeast;      // the captions' widths then
    QList<int> fStretch;
    int fTrailing = 0;
    int fNatural = 0;
    std::unique_ptr<struct TFitCache> fCache;
};
