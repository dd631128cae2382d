#pragma once

#include <QPalette>

#include <cstdint>

class QFrame;
class QLabel;
class QPushButton;
class QSlider;
class QTreeWidget;
class QWidget;

// One cart's column in the console: name, on-air badge, total, the file list, the
// "Edit..." button, the volume bar and the Play button. The controls belong to the
// window (their Qt parent); the view only holds them. The window fills the texts and
// binds the events.
class TCartView {
public:
    // Builds the column of slot inside parent.
    TCartView(int32_t slot, QWidget* parent);
    TCartView(const TCartView&) = delete;
    TCartView& operator=(const TCartView&) = delete;

    int32_t Slot;
    QFrame* Panel = nullptr;
    QWidget* HeaderPanel = nullptr; // the Rotaplay view adds its check box here
    QLabel* CaptionLabel = nullptr;
    QLabel* OnAirLabel = nullptr;
    QLabel* TotalLabel = nullptr;
    QLabel* VolumeLabel = nullptr;
    QTreeWidget* ListView = nullptr;
    QPushButton* EditButton = nullptr;
    QPushButton* PlayButton = nullptr;
    QSlider* VolumeBar = nullptr;

    // Where the Rotaplay view puts its playlist line and group row: under the header.
    void InsertUnderHeader(QWidget* widget, int position);

    static constexpr int LengthColumnWidth = 80;
    static constexpr int LoudnessColumnWidth = 84; // "-19.4 LUFS"

    // The lists' colours: the selection of the list with the keyboard focus in the
    // platform's highlight, the selection of the others in a paler tint of it that stays
    // plainly visible, so the operator sees which list has the keyboard.
    static QPalette ListPalette(QPalette palette);

private:
    void ResizeColumns();
};
