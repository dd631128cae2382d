/*
 * Builds one cart panel from Qt widgets: a header strip, a three-column list and a bar with edit,
 * volume and play controls. The constructor stacks them in one vertical layout, and
 * InsertUnderHeader adds further widgets by index into that same stack. A hook on the list's
 * viewport calls ResizeColumns, which gives the file column the width the other two leave.
 * ListPalette supplies the list's selection colours for the inactive state.
 */
#include "CartView.h"

#include "ConsoleWidgets.h"
#include "KeyboardFocus.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QFont Bold(QFont font) {
    font.setBold(true);
    return font;
}

// The blend of two colours, weight parts of a to 1 - weight of b.
QColor Blend(const QColor& a, const QColor& b, double weight) {
    // Each channel stays within 0 to 1 as long as weight does: red 0.0 in a and 1.0 in b at weight
    // 0.4 give 0.6. Alpha is not carried over, so the result is opaque.
    return QColor::fromRgbF(static_cast<float>(a.redF() * weight + b.redF() * (1 - weight)),
                            static_cast<float>(a.greenF() * weight + b.greenF() * (1 - weight)),
                            static_cast<float>(a.blueF() * weight + b.blueF() * (1 - weight)));
}

} // namespace

QPalette TCartView::ListPalette(QPalette palette) {
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    // The selected row keeps 40 percent of the highlight over the list's background. Its text then
    // takes the normal colour, since one chosen for the full highlight could be hard to read on
    // the paler one.
    palette.setColor(QPalette::Inactive, QPalette::Highlight, Blend(highlight, base, 0.4));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::Text));
    return palette;
}

TCartView::TCartView(int32_t slot, QWidget* parent)
    : Slot(slot) {
    Panel = new TGroupingFrame(QString(), parent);
    Panel->setFrameShape(QFrame::Box);
    Panel->setFrameShadow(QFrame::Plain);
    Panel->setLineWidth(1);
    // The order of addition matters: the header gets index 0, on which InsertUnderHeader counts.
    auto* column = new QVBoxLayout(Panel);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    HeaderPanel = new QWidget(Panel);
    HeaderPanel->setFixedHeight(28);
    auto* header = new QHBoxLayout(HeaderPanel);
    header->setContentsMargins(6, 0, 6, 0);
    header->setSpacing(0);
    CaptionLabel = new QLabel(HeaderPanel);
    CaptionLabel->setFont(Bold(CaptionLabel->font()));
    header->addWidget(CaptionLabel, 0, Qt::AlignVCenter);
    OnAirLabel = new QLabel(QStringLiteral(" ON AIR "), HeaderPanel);
    OnAirLabel->setFont(Bold(OnAirLabel->font()));
    OnAirLabel->setAutoFillBackground(true);
    OnAirLabel->setContentsMargins(0, 0, 0, 0);
    OnAirLabel->hide();
    header->addSpacing(8);
    header->addWidget(OnAirLabel, 0, Qt::AlignVCenter);
    header->addStretch(1);
    TotalLabel = new QLabel(HeaderPanel);
    header->addWidget(TotalLabel, 0, Qt::AlignVCenter);
    column->addWidget(HeaderPanel);

    ListView = new TTreeWidget(Panel);
    ListView->setColumnCount(3);
    ListView->setHeaderLabels(
        {QStringLiteral("File"), QStringLiteral("Length"), QStringLiteral("Loudness")});
    ListView->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    ListView->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    // Turned off so that the spare width goes to the file column in ResizeColumns, not to
    // Loudness.
    ListView->header()->setStretchLastSection(false);
    ListView->header()->setSectionsMovable(false);
    ListView->setColumnWidth(1, LengthColumnWidth);
    ListView->setColumnWidth(2, LoudnessColumnWidth);
    ListView->setRootIsDecorated(false);
    ListView->setItemsExpandable(false);
    ListView->setUniformRowHeights(true);
    ListView->setAllColumnsShowFocus(true);
    ListView->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ListView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ListView->setPalette(ListPalette(ListView->palette()));
    // Watches the viewport, not the list, because a vertical scroll bar that appears can narrow
    // the viewport while the list keeps its size. The callback holds this, so the view must exist
    // whenever the viewport is resized.
    new TResizeHook(ListView->viewport(), [this] { ResizeColumns(); });
    auto* listRow = new QHBoxLayout;
    listRow->setContentsMargins(3, 0, 3, 0);
    listRow->addWidget(ListView);
    column->addLayout(listRow, 1);

    auto* bottom = new QWidget(Panel);
    bottom->setFixedHeight(38);
    auto* bar = new QHBoxLayout(bottom);
    bar->setContentsMargins(3, 3, 3, 3);
    bar->setSpacing(0);
    EditButton = new QPushButton(QStringLiteral("Edit..."), bottom);
    EditButton->setFixedWidth(70);
    EditButton->setFocusPolicy(Qt::NoFocus);
    EditButton->setProperty("tag", slot);
    bar->addWidget(EditButton);
    VolumeLabel = new QLabel(QStringLiteral("Vol 100%"), bottom);
    VolumeLabel->setFixedWidth(72);
    bar->addSpacing(10);
    bar->addWidget(VolumeLabel, 0, Qt::AlignVCenter);
    VolumeBar = new QSlider(Qt::Horizontal, bottom);
    VolumeBar->setRange(0, 100);
    VolumeBar->setValue(100);
    VolumeBar->setTickPosition(QSlider::NoTicks);
    VolumeBar->setFocusPolicy(Qt::NoFocus);
    VolumeBar->setProperty("tag", slot);
    bar->addWidget(VolumeBar, 1);
    bar->addSpacing(3);
    // The caption derives the key from the slot: slot 0 shows F5 and slot 3 shows F8.
    PlayButton = new QPushButton(QStringLiteral("Play  (F%1)").arg(slot + 5), bottom);
    PlayButton->setFont(Bold(PlayButton->font()));
    PlayButton->setFixedWidth(100);
    PlayButton->setFocusPolicy(Qt::NoFocus);
    PlayButton->setProperty("tag", slot);
    bar->addWidget(PlayButton);
    column->addWidget(bottom);
}

// Position 0 lands directly below the header, ahead of widgets put there before; 1 leaves one of
// them above. The cast holds because the constructor gives Panel a QVBoxLayout.
void TCartView::InsertUnderHeader(QWidget* widget, int position) {
    static_cast<QVBoxLayout*>(Panel->layout())->insertWidget(1 + position, widget);
}

void TCartView::ResizeColumns() {
    const int width = ListView->viewport()->width() - LengthColumnWidth - LoudnessColumnWidth - 24;
    // In a very narrow list the file column keeps its last width, as the difference may be tiny or
    // even negative.
    if (width > 40)
        ListView->setColumnWidth(0, width);
}
